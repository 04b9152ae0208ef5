/*
 * Runs the download thread's loop. DownloadLoop opens the download service and picks up the job
 * that job.json names, if it matches this release. It then waits on the command channel, polling
 * every 0.4 s while a download is active and only restarting a 2 s wait otherwise. Every status
 * goes to the page through host.post. A "verifying" status with a path runs verify_image on this
 * same thread. poll_download maps the job's state to a phase, completes a transferred job and
 * deletes job.json once it is done.
 */
#include <cctype>
#include <chrono>

#include "image/download.h"
#include "image/verify.h"
#include "os/files.h"
#include "util/text.h"

namespace uxa {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kActivePoll = std::chrono::milliseconds(400);
constexpr auto kIdleWait = std::chrono::seconds(2);

constexpr std::string_view kNoService = "Windows' download service isn't available on this PC.";
constexpr std::string_view kNoUrl = "This copy of Setup doesn't say where to download Uxa from. Choose an image file instead.";
constexpr std::string_view kDescription =
    "Uxa Setup is downloading Uxa. It uses spare bandwidth, so the rest of your internet stays quick.";

// "verifying" counts as active, so download_active stays true until send clears it after
// verification.
bool is_active(const std::string& phase) { return phase != "idle" && phase != "failed"; }

// Carries only phase and an optional message, without done, total or path.
Json short_status(std::string_view phase, std::optional<std::string_view> message = std::nullopt) {
    Json s = {{"phase", phase}};
    if (message) s["message"] = *message;
    return s;
}

// Both transferred and acknowledged mean the bytes are here, so both read as "verifying". A
// cancelled job reads as idle rather than failed.
std::string job_phase(os::JobState state) {
    switch (state) {
        case os::JobState::queued: return "queued";
        case os::JobState::connecting: return "connecting";
        case os::JobState::transferring: return "downloading";
        case os::JobState::suspended: return "paused";
        case os::JobState::transient_error: return "waiting";
        case os::JobState::error: return "failed";
        case os::JobState::transferred:
        case os::JobState::acknowledged: return "verifying";
        case os::JobState::cancelled: return "idle";
    }
    return "failed";
}

// The job that "job.json" names for this release, when the service still knows it.
std::optional<os::DownloadJob> saved_job(os::DownloadService& service, const DownloadState& st) {
    auto text = os::read_file(job_path(st.state_dir), os::kRecordLimit);
    if (!text) return std::nullopt;
    auto saved = read_record<Saved>(*text);
    // A job saved for another url or hash is never reused, so a changed release starts a fresh
    // job.
    if (!saved || saved->url != st.release.url || saved->sha256 != st.release.sha256) return std::nullopt;
    // Keeps only the hex digits: a braced GUID of 38 characters gives 32, and anything that
    // doesn't give exactly 32 is dropped.
    std::string hex;
    for (char c : saved->job)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    if (hex.size() != 32) return std::nullopt;
    return service.find_job(hex);
}

class DownloadLoop {
public:
    DownloadLoop(ImageHost host, Release release, bool fast)
        : host_(std::move(host)), st_{std::move(release), host_.state_dir, std::nullopt, fast} {}

    void run(DownloadReceiver& commands) {
        auto service = os::DownloadService::open();
        // Without a service, start reports kNoService and the other commands do nothing, since no
        // job can exist.
        if (service) service_.emplace(std::move(*service));
        if (service_) st_.job = saved_job(*service_, st_);
        auto first = poll_download(st_);
        poll_fast_ = first.phase != "idle";
        last_ = Clock::now();
        // A finished download found at start (a job that ended while no window
        // was open has just been completed) is checked at once, whatever its size.
        if (first.phase == "verifying" && first.path) send(first);
        for (;;) {
            // last_ moves on each send, so the wait is counted from the last message, not the last
            // poll.
            auto got = commands.receive_until(last_ + (poll_fast_ ? kActivePoll : kIdleWait));
            // The job is released without cancel and job.json stays, so the next start finds the
            // same job again.
            if (got.status == DownloadReceiver::Status::closed) break;
            if (got.status == DownloadReceiver::Status::timeout) {
                // An idle timeout only restarts the wait; nothing is polled or posted.
                if (poll_fast_)
                    report();
                else
                    last_ = Clock::now();
                continue;
            }
            act(*got.value);
        }
        st_.job.reset();
        service_.reset();
    }

private:
    void act(const DownloadCommand& cmd) {
        using K = DownloadCommand::Kind;
        switch (cmd.kind) {
            case K::fast:
                st_.fast = cmd.on;
                if (st_.job) (void)st_.job->set_priority(cmd.on);
                break;
            case K::pause:
                if (st_.job) (void)st_.job->suspend();
                break;
            case K::resume:
                if (st_.job) (void)st_.job->resume();
                break;
            case K::cancel: cancel(); break;
            case K::start: start(); break;
        }
    }

    // The image file goes too, whole or partial, so the next start downloads from nothing.
    void cancel() {
        if (st_.job) {
            (void)st_.job->cancel();
            st_.job.reset();
        }
        (void)os::delete_file(job_path(st_.state_dir));
        (void)os::delete_file(image_path(st_.state_dir, st_.release));
        host_.set_download_active(false);
        send_short(short_status("idle"));
    }

    void start() {
        if (!service_) return send_short(short_status("failed", kNoService));
        if (st_.release.url.empty()) return send_short(short_status("failed", kNoUrl));
        // An existing job is resumed rather than a second one being created for the same file.
        if (st_.job) {
            (void)st_.job->resume();
        } else if (auto made = create_job(); !made) {
            return fail(made.error());
        }
        report();
    }

    // A new job for the image, unless the image is already here whole.
    std::expected<void, std::string> create_job() {
        std::string image = image_path(st_.state_dir, st_.release);
        if (auto made = os::create_directories(os::parent_path(image)); !made) return std::unexpected(made.error());
        // A file already of the release's size needs no job: report then finds it through
        // poll_download's no-job branch and verifies it.
        if (os::file_size(image) == st_.release.size) return {};
        auto job = service_->create_job("Uxa " + st_.release.version, kDescription, st_.release.url, image);
        if (!job) {
            // An empty error text still gives a full sentence.
            if (job.error().empty()) return std::unexpected(std::string("Couldn't start the download."));
            return std::unexpected("Couldn't start the download (" + job.error() + ").");
        }
        (void)job->set_priority(st_.fast);
        // Recorded before it runs: a job nobody knows of would go on downloading for good.
        Saved saved{job->id(), st_.release.url, st_.release.sha256};
        if (auto written = os::write_file_atomic(job_path(st_.state_dir), dump_compact(saved.write())); !written) {
            (void)job->cancel();
            return std::unexpected("Couldn't start the download (" + written.error() + ").");
        }
        // A job that won't start is cancelled and its record deleted, so job.json never names a
        // dead job.
        if (auto resumed = job->resume(); !resumed) {
            (void)job->cancel();
            (void)os::delete_file(job_path(st_.state_dir));
            return std::unexpected("Couldn't start the download (" + resumed.error() + ").");
        }
        st_.job = std::move(*job);
        return {};
    }

    void fail(const std::string& message) {
        DownloadStatus s;
        s.phase = "failed";
        s.total = st_.release.size;
        s.fast = st_.fast;
        s.message = message;
        send(s);
    }

    // Each report polls the job afresh; a finished transfer is completed inside poll_download.
    void report() { send(poll_download(st_)); }

    void send(const DownloadStatus& s) {
        host_.set_download_active(is_active(s.phase));
        host_.post(download_message(s.write()));
        last_ = Clock::now();
        // Verifying turns fast polling off: poll_download would keep returning "verifying" for a
        // whole file with no job, and every report would verify again.
        poll_fast_ = s.phase != "verifying" && is_active(s.phase);
        if (s.phase == "verifying" && s.path) {
            // Verification runs here, so commands wait in the channel until it finishes.
            verify_image(host_, *s.path, st_.release.sha256, false);
            // The transfer is over, whatever verification said.
            host_.set_download_active(false);
            last_ = Clock::now();
        }
    }

    void send_short(const Json& status) {
        host_.post(download_message(status));
        last_ = Clock::now();
        poll_fast_ = false;
    }

    ImageHost host_;
    DownloadState st_;
    std::optional<os::DownloadService> service_;
    Clock::time_point last_;
    bool poll_fast_ = false;
};

}  // namespace

// Builds one status from the job, falling back to the release's size for total.
DownloadStatus poll_download(DownloadState& st) {
    DownloadStatus s;
    s.total = st.release.size;
    s.fast = st.fast;
    std::string image = image_path(st.state_dir, st.release);
    // With no job, only a file of exactly the release's size counts; anything else reads as idle,
    // done 0.
    if (!st.job) {
        if (os::file_exists(image) && os::file_size(image) == st.release.size) {
            s.phase = "verifying";
            s.path = image;
            s.done = st.release.size;
        }
        return s;
    }
    if (auto p = st.job->progress()) {
        s.done = p->done;
        // A total of 0 or none keeps release.size, so the page never divides by nothing.
        if (p->total && *p->total != 0) s.total = *p->total;
    }
    auto state = st.job->state();
    s.phase = state ? job_phase(*state) : "failed";
    if (s.phase == "failed") {
        s.message = st.job->error_text().value_or("The download stopped.");
    } else if (s.phase == "waiting") {
        s.message = "Waiting for the internet connection.";
    } else if (state && (*state == os::JobState::transferred || *state == os::JobState::acknowledged)) {
        // Only transferred needs complete(); an acknowledged job has been completed already. If
        // complete fails, the job and job.json are kept.
        if (*state == os::JobState::transferred) {
            if (auto done = st.job->complete(); !done) {
                s.phase = "failed";
                s.message = done.error();
                return s;
            }
        }
        // With the job gone and job.json deleted, later polls take the no-job branch and go by the
        // file's size.
        st.job.reset();
        (void)os::delete_file(job_path(st.state_dir));
        s.path = image;
    }
    return s;
}

// Blocks until every sender of commands is gone.
void download_thread(ImageHost host, Release release, bool fast, DownloadReceiver commands) {
    DownloadLoop(std::move(host), std::move(release), fast).run(commands);
}

}  // namespace uxa
