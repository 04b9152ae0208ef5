// Download jobs on the simulated PC: a libcurl downloader behind the same job
// interface as Windows' download service. Each job is a file
// "<pc>/bits/{GUID}.json"; its data goes to "BIT<guid>.tmp" beside the target
// until the job is completed, so an interrupted transfer, or one picked up
// again by a later process, goes on with a range request where it stopped.
// Jobs transfer while a process has them open (as the window does).
#include "os/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "os/files.h"
#include "os/sim/pc.h"
#include "util/json.h"
#include "util/text.h"

namespace uxa::os {

namespace {

// Wait between attempts in run(). The wait is on `wake` with `stop` as its predicate, so
// stop_transfer cuts it short instead of waiting the full second.
constexpr auto kRetryDelay = std::chrono::seconds(1);

// Gives the text stored in a record's "state" field, which state_from turns back into a state. A
// value outside the enum is written as "error".
const char* state_name(JobState s) {
    switch (s) {
        case JobState::queued: return "queued";
        case JobState::connecting: return "connecting";
        case JobState::transferring: return "transferring";
        case JobState::suspended: return "suspended";
        case JobState::transient_error: return "transient_error";
        case JobState::error: return "error";
        case JobState::transferred: return "transferred";
        case JobState::acknowledged: return "acknowledged";
        case JobState::cancelled: return "cancelled";
    }
    return "error";
}

// Scans all nine states for a matching name. A record whose state text matches none of them is
// refused by find_job.
std::optional<JobState> state_from(std::string_view name) {
    for (auto s : {JobState::queued, JobState::connecting, JobState::transferring, JobState::suspended,
                   JobState::transient_error, JobState::error, JobState::transferred, JobState::acknowledged,
                   JobState::cancelled})
        if (name == state_name(s)) return s;
    return std::nullopt;
}

// Gives the states in which find_job starts a transfer thread when it reopens a job. Suspended,
// error, transferred, acknowledged and cancelled jobs stay idle.
bool runs(JobState s) {
    return s == JobState::queued || s == JobState::connecting || s == JobState::transferring ||
           s == JobState::transient_error;
}

// Builds 32 upper-case hex digits, each drawn separately from random_device. find_job upper-cases
// its argument so that lookups match this form.
std::string new_guid_hex() {
    std::random_device rd;
    std::string out;
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 32; ++i) out += digits[rd() % 16];
    return out;
}

// Groups 32 digits as 8-4-4-4-12 inside braces. For example, "00112233445566778899AABBCCDDEEFF"
// becomes "{00112233-4455-6677-8899-AABBCCDDEEFF}". The result is both the job's id and its
// record's file name.
std::string braced(std::string_view hex) {
    return "{" + std::string(hex.substr(0, 8)) + "-" + std::string(hex.substr(8, 4)) + "-" + std::string(hex.substr(12, 4)) +
           "-" + std::string(hex.substr(16, 4)) + "-" + std::string(hex.substr(20, 12)) + "}";
}

// Returns nullopt when stat fails, for example before the temp file exists. Callers treat that as
// 0 bytes.
std::optional<std::uint64_t> host_size(const std::string& host) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Errors of the connection, which the service waits out and retries; any
// other failure stops the job in the error state.
bool transient(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return true;
        default: return false;
    }
}

}  // namespace

// One job's shared state. DownloadJob handles and the service's `jobs` map hold it through
// shared_ptr, and the transfer thread captures `this`, so the destructor must join that thread
// before the members go.
struct DownloadJob::Impl {
    // Fixed at creation.
    std::string hex, record_path, url, local, display_name, description;

    // Guards state, foreground, error, total, done and stop. The curl callbacks on the transfer
    // thread take it too.
    std::mutex m;
    std::condition_variable wake;
    // A new job stays suspended, with no thread, until resume() queues it.
    JobState state = JobState::suspended;
    bool foreground = false;
    std::optional<std::string> error;
    // Unknown until on_progress sees a length or an attempt ends successfully.
    std::optional<std::uint64_t> total;
    // Bytes in the temp file. It is reset from that file's size at the start of each attempt and
    // is never saved in the record.
    std::uint64_t done = 0;
    bool stop = false;  // the transfer thread should end (suspend, cancel, close)
    // At most one thread runs at a time, because start_transfer joins the previous one first.
    std::thread transfer;

    // Puts the temp file in the target's host folder. For example, "/pc/c/Users/a/x.iso" gives
    // "/pc/c/Users/a/BIT<hex>.tmp". With no '/', rfind's npos plus one wraps to 0 and the result
    // is the bare name.
    std::string temp_host() const {
        std::string target = sim::host_path(local);
        return target.substr(0, target.rfind('/') + 1) + "BIT" + hex + ".tmp";
    }

    // Under m.
    void save() {
        // Writes the whole record atomically and ignores a failed write. `done` is left out
        // because find_job recovers it from the temp file's size.
        Json r = {{"id", braced(hex)}, {"display_name", display_name}, {"description", description}, {"url", url},
                  {"local", local},   {"state", state_name(state)},   {"priority", foreground ? "foreground" : "normal"}};
        r["error"] = error ? Json(*error) : Json(nullptr);
        r["total"] = total ? Json(*total) : Json(nullptr);
        (void)write_file_atomic(record_path, r.dump(2));
    }
    // Takes m itself, so callers must not hold it. Once a job is cancelled or acknowledged, later
    // calls from the transfer thread change nothing. Each call replaces `error`, clearing it when
    // no reason is given.
    void set_state(JobState s, std::optional<std::string> why = std::nullopt) {
        std::lock_guard lock(m);
        if (state == JobState::cancelled || state == JobState::acknowledged) return;
        state = s;
        error = std::move(why);
        save();
    }

    // Suspend and resume refuse a finished job and leave a transferred one as it is: an
    // answer here settles the call, none lets the change go ahead.
    std::optional<std::expected<void, std::string>> settled() {
        std::lock_guard lock(m);
        if (state == JobState::cancelled || state == JobState::acknowledged)
            return std::unexpected(std::string("The job is finished."));
        if (state == JobState::transferred) return std::expected<void, std::string>{};
        return std::nullopt;
    }

    // stop_transfer joins the old thread while `stop` is true, so it has ended before `stop` is
    // cleared for the new one.
    void start_transfer() {
        stop_transfer();
        {
            std::lock_guard lock(m);
            stop = false;
        }
        transfer = std::thread([this] { run(); });
    }
    // Setting `stop` makes on_progress abort the running request and ends run's retry wait. The
    // flag is set under m but join happens outside it, because the thread's callbacks need m to
    // finish.
    void stop_transfer() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        wake.notify_all();
        if (transfer.joinable()) transfer.join();
    }
    bool stopping() {
        std::lock_guard lock(m);
        return stop;
    }

    ~Impl() { stop_transfer(); }

    void run();
    // Only `retry` makes run() loop again. The other three outcomes end the thread.
    enum class Outcome { done, retry, failed, stopped };
    Outcome attempt();
};

namespace {

// Per-request state that the three curl callbacks share through their user pointer. `status` and
// `reason` come from the latest status line, and `checked_range` makes the first body chunk of
// each response do the range check.
struct Attempt {
    DownloadJob::Impl* job = nullptr;
    int fd = -1;
    std::string temp;
    std::uint64_t offset = 0;
    long status = 0;
    std::string reason;
    bool checked_range = false;
};

// Curl calls this once per header line, and only status lines matter here. For "HTTP/1.1 206
// Partial Content" it gives status 206 and reason "Partial Content". Returning the full length
// tells curl the line was consumed.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* a = static_cast<Attempt*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect, too): "HTTP/1.1 206 Partial Content".
        auto parts = line.find(' ');
        a->reason.clear();
        if (parts != std::string_view::npos) {
            auto rest = trim(line.substr(parts + 1));
            auto sp = rest.find(' ');
            // For "HTTP/2 200" there is no second space, so the whole trimmed rest becomes the
            // status and the reason stays empty.
            a->status = std::atol(std::string(rest.substr(0, sp)).c_str());
            if (sp != std::string_view::npos) a->reason = std::string(trim(rest.substr(sp + 1)));
        }
        // Each new response, including one after a redirect, repeats the range check on its first
        // body chunk.
        a->checked_range = false;
    }
    return size * n;
}

// Returning less than `bytes` makes libcurl end the request with a write error. transient() does
// not list that error, so the job goes to the error state.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* a = static_cast<Attempt*>(user);
    std::size_t bytes = size * n;
    // Bodies of redirects and error pages are accepted but not written. attempt() reports 4xx and
    // 5xx statuses after the request ends.
    if (a->status >= 300) return bytes;  // an error page is not the file
    if (!a->checked_range) {
        a->checked_range = true;
        // A server that ignores the range sends the whole file again.
        if (a->offset > 0 && a->status == 200) {
            if (::ftruncate(a->fd, 0) != 0) return 0;
            a->offset = 0;
            std::lock_guard lock(a->job->m);
            a->job->done = 0;
        }
        // The descriptor is opened without O_APPEND, so the write position must be moved to the
        // resume point.
        if (::lseek(a->fd, static_cast<off_t>(a->offset), SEEK_SET) < 0) return 0;
        // Called outside the lock because set_state takes m itself. The first body chunk moves the
        // job from connecting to transferring.
        a->job->set_state(JobState::transferring);
    }
    std::size_t written = 0;
    while (written < bytes) {
        ssize_t w = ::write(a->fd, data + written, bytes - written);
        if (w <= 0) return 0;
        written += static_cast<std::size_t>(w);
    }
    std::lock_guard lock(a->job->m);
    a->job->done += bytes;
    return bytes;
}

// dltotal counts only this response's bytes, so a 206 adds the resume offset. For example, offset
// 1000 and dltotal 9000 give a total of 10000. The total is set and saved only once. Returning 1
// while `stop` is set aborts curl_easy_perform.
int on_progress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
    auto* a = static_cast<Attempt*>(user);
    std::lock_guard lock(a->job->m);
    if (dltotal > 0 && a->status >= 200 && a->status < 300 && !a->job->total) {
        a->job->total = (a->status == 206 ? a->offset : 0) + static_cast<std::uint64_t>(dltotal);
        a->job->save();
    }
    return a->job->stop ? 1 : 0;
}

}  // namespace

DownloadJob::Impl::Outcome DownloadJob::Impl::attempt() {
    Attempt a;
    a.job = this;
    a.temp = temp_host();
    // No O_TRUNC, so an existing partial file is kept and resumed.
    a.fd = ::open(a.temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (a.fd < 0) {
        set_state(JobState::error, std::string(std::strerror(errno)));
        return Outcome::failed;
    }
    // The temp file's size is both the range start and the progress shown before any new byte
    // arrives.
    a.offset = host_size(a.temp).value_or(0);
    {
        std::lock_guard lock(m);
        done = a.offset;
    }
    set_state(JobState::connecting);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Limits both the first address and every redirect target to http and https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, since it runs on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A connection that stalls is dropped and tried again, as the service does.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (a.offset > 0) curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(a.offset));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &a);
    // Without this, libcurl never calls on_progress, so `stop` could not abort a transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    ::close(a.fd);

    // Checked first so that a request aborted by stop_transfer leaves the state its caller sets,
    // such as suspended, rather than an error.
    if (stopping()) return Outcome::stopped;
    if (a.offset > 0 && a.status == 416) {
        // The range lies beyond the file: what is here isn't a part of it. Start over.
        ::unlink(a.temp.c_str());
        return Outcome::retry;
    }
    // A 4xx or 5xx status is final even though curl reports success, since no option makes curl
    // fail on it. Example text: "The server couldn't give the file (HTTP 404 Not Found)."
    if (a.status >= 400) {
        std::string why = "The server couldn't give the file (HTTP " + std::to_string(a.status) +
                          (a.reason.empty() ? "" : " " + a.reason) + ").";
        set_state(JobState::error, why);
        return Outcome::failed;
    }
    if (code != CURLE_OK) {
        if (transient(code)) {
            set_state(JobState::transient_error, std::string(curl_easy_strerror(code)));
            return Outcome::retry;
        }
        set_state(JobState::error, std::string(curl_easy_strerror(code)));
        return Outcome::failed;
    }
    {
        std::lock_guard lock(m);
        // The finished file's size becomes both total and done. If stat fails, the byte count from
        // the callbacks is used instead.
        total = host_size(a.temp).value_or(done);
        done = *total;
    }
    set_state(JobState::transferred);
    return Outcome::done;
}

// Retries until an attempt ends for a reason other than retry. wait_for returns true as soon as
// `stop` is set, ending the loop.
void DownloadJob::Impl::run() {
    for (;;) {
        Outcome o = attempt();
        if (o != Outcome::retry) return;
        std::unique_lock lock(m);
        if (wake.wait_for(lock, kRetryDelay, [&] { return stop; })) return;
    }
}

DownloadJob::DownloadJob() = default;
DownloadJob::DownloadJob(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
DownloadJob::DownloadJob(DownloadJob&&) noexcept = default;
DownloadJob& DownloadJob::operator=(DownloadJob&&) noexcept = default;
DownloadJob::~DownloadJob() = default;

std::string DownloadJob::id() const { return braced(impl_->hex); }

std::expected<JobProgress, std::string> DownloadJob::progress() const {
    std::lock_guard lock(impl_->m);
    return JobProgress{impl_->done, impl_->total};
}

std::expected<JobState, std::string> DownloadJob::state() const {
    std::lock_guard lock(impl_->m);
    return impl_->state;
}

// An error that is empty or only whitespace counts as none.
std::optional<std::string> DownloadJob::error_text() const {
    std::lock_guard lock(impl_->m);
    if (!impl_->error) return std::nullopt;
    auto t = trim(*impl_->error);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The priority is only recorded. Nothing in the transfer reads `foreground`.
std::expected<void, std::string> DownloadJob::set_priority(bool foreground) {
    std::lock_guard lock(impl_->m);
    impl_->foreground = foreground;
    impl_->save();
    return {};
}

// The thread is stopped before the state is set, so a late set_state from it cannot overwrite
// suspended.
std::expected<void, std::string> DownloadJob::suspend() {
    if (auto answer = impl_->settled()) return *answer;
    impl_->stop_transfer();
    impl_->set_state(JobState::suspended);
    return {};
}

// Also restarts a job that is in the error state. The attempt resumes from whatever the temp file
// holds.
std::expected<void, std::string> DownloadJob::resume() {
    if (auto answer = impl_->settled()) return *answer;
    impl_->stop_transfer();
    impl_->set_state(JobState::queued);
    impl_->start_transfer();
    return {};
}

// stop_transfer runs before the lock is taken; joining while holding m would block the thread's
// callbacks. Deleting the record means a later find_job finds nothing. A transferred job may still
// be cancelled.
std::expected<void, std::string> DownloadJob::cancel() {
    impl_->stop_transfer();
    std::lock_guard lock(impl_->m);
    if (impl_->state == JobState::acknowledged) return std::unexpected(std::string("The job is finished."));
    impl_->state = JobState::cancelled;
    ::unlink(impl_->temp_host().c_str());
    ::unlink(impl_->record_path.c_str());
    return {};
}

// Only a transferred job can be completed. rename moves the temp file, which sits beside the
// target, over the target path. The record is removed, while the job stays in the service's map as
// acknowledged.
std::expected<void, std::string> DownloadJob::complete() {
    std::lock_guard lock(impl_->m);
    if (impl_->state != JobState::transferred) return std::unexpected(std::string("The job isn't transferred yet."));
    if (::rename(impl_->temp_host().c_str(), sim::host_path(impl_->local).c_str()) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    impl_->state = JobState::acknowledged;
    ::unlink(impl_->record_path.c_str());
    return {};
}

struct DownloadService::Impl {
    std::string dir;  // <pc>/bits
    std::map<std::string, std::shared_ptr<DownloadJob::Impl>> jobs;

    ~Impl() {
        // The process lets go of its jobs: transfers stop where they are and
        // go on when a later process opens the job again.
        for (auto& [hex, job] : jobs) job->stop_transfer();
    }
};

DownloadService::DownloadService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DownloadService::DownloadService(DownloadService&&) noexcept = default;
DownloadService& DownloadService::operator=(DownloadService&&) noexcept = default;
DownloadService::~DownloadService() = default;

// libcurl's global setup runs once per process, before any job exists. A configured
// "download_service" fault text is returned as the error.
std::expected<DownloadService, std::string> DownloadService::open() {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto pc = sim::pc_dir();
    if (!pc) return std::unexpected(std::string("No simulated PC: UXA_SIM is not set."));
    if (auto f = sim::fault("download_service")) return std::unexpected(*f);
    auto impl = std::make_unique<Impl>();
    impl->dir = *pc + "/bits";
    if (::mkdir(impl->dir.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
    return DownloadService(std::move(impl));
}

// Takes 32 hex digits with no braces or dashes, in either case. A job already loaded by this
// service is returned first, so each job has a single Impl and a single thread.
std::optional<DownloadJob> DownloadService::find_job(std::string_view guid_hex) {
    if (guid_hex.size() != 32) return std::nullopt;
    std::string hex(guid_hex);
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (auto it = impl_->jobs.find(hex); it != impl_->jobs.end()) return DownloadJob(it->second);
    std::string record_path = impl_->dir + "/" + braced(hex) + ".json";
    auto text = read_file(record_path);
    if (!text) return std::nullopt;
    auto r = parse_json(*text);
    if (!r || !r->is_object()) return std::nullopt;
    // A key that is missing or not a string reads as an empty string.
    auto get = [&](const char* key) { return r->value(key, Json()).is_string() ? (*r)[key].get<std::string>() : std::string(); };
    auto state = state_from(get("state"));
    if (!state || get("url").empty() || get("local").empty()) return std::nullopt;
    auto job = std::make_shared<DownloadJob::Impl>();
    job->hex = hex;
    job->record_path = record_path;
    job->url = get("url");
    job->local = get("local");
    job->display_name = get("display_name");
    job->description = get("description");
    job->state = *state;
    job->foreground = get("priority") == "foreground";
    if (auto e = get("error"); !e.empty()) job->error = e;
    if ((*r)["total"].is_number_unsigned()) job->total = (*r)["total"].get<std::uint64_t>();
    // done comes from the temp file. For a transferred job it is the saved total.
    job->done = host_size(job->temp_host()).value_or(0);
    if (*state == JobState::transferred) job->done = job->total.value_or(job->done);
    impl_->jobs[hex] = job;
    if (runs(*state)) job->start_transfer();
    return DownloadJob(job);
}

// The address check ignores case. The record is saved in the suspended state, and no thread starts
// until resume().
std::expected<DownloadJob, std::string> DownloadService::create_job(std::string_view display_name,
                                                                    std::string_view description, std::string_view url,
                                                                    std::string_view local_path) {
    if (auto f = sim::fault("download_create")) return std::unexpected(*f);
    std::string lower = to_lower_ascii(url);
    if (!lower.starts_with("http://") && !lower.starts_with("https://"))
        return std::unexpected(std::string("The address isn't an http or https address."));
    auto job = std::make_shared<DownloadJob::Impl>();
    job->hex = new_guid_hex();
    job->record_path = impl_->dir + "/" + braced(job->hex) + ".json";
    job->url = url;
    job->local = local_path;
    job->display_name = display_name;
    job->description = description;
    {
        std::lock_guard lock(job->m);
        job->save();
    }
    impl_->jobs[job->hex] = job;
    return DownloadJob(job);
}

}  // namespace uxa::os
