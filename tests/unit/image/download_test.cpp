// The download thread against a real HTTP server (nginx on loopback), with
// download jobs on a simulated PC.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "image/download.h"
#include "os/files.h"
#include "os/hash.h"
#include "support/sim_pc.h"
#include "unit/image/fixtures.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;
using K = DownloadCommand::Kind;

// 6 << 20 is 6,291,456 bytes of installer content, so at the "2m" rate a transfer takes about
// three seconds, leaving tests time to act mid-transfer.
constexpr std::size_t kImageBytes = 6 << 20;

// A PC, a web folder with an installer image, and a server for it.
struct Site {
    // pc is declared first because state is read from it, and web comes before image and bytes
    // because members are built in declaration order.
    test::SimPc pc;
    std::string web = test::make_temp_dir();
    std::string image = test::make_iso(web, "uxa.iso", test::installer_tree(kImageBytes));
    std::string bytes = test::read_bytes(image);
    // A Windows-style path on the simulated PC; turn it into a real path with host() before
    // touching the filesystem.
    std::string state = pc.state_dir();
    std::unique_ptr<test::HttpServer> server;

    // The server starts only after the image and its bytes exist, so its very first request can
    // already be served.
    explicit Site(const std::string& rate = "") { server = std::make_unique<test::HttpServer>(web, rate); }
    ~Site() {
        // nginx is stopped before its root folder is removed.
        server.reset();
        test::remove_tree(web);
    }
    Release release(const std::string& file = "uxa.iso") const {
        // Size and hash come from the built image, so verification passes unless a test overrides
        // them.
        return {"2.0.0", "Uxa 2.0 (Ubuntu 26.04.1)", server->url(file), bytes.size(), os::sha256_hex(bytes)};
    }
    std::string host(const std::string& windows_path) const { return pc.host(windows_path); }
    // One entry per job the simulated download service keeps; a missing folder counts as no jobs.
    std::vector<std::string> bits_files() const {
        std::vector<std::string> out;
        if (fs::exists(pc.dir() + "/bits"))
            for (auto& e : fs::directory_iterator(pc.dir() + "/bits")) out.push_back(e.path().filename());
        return out;
    }
    std::vector<std::string> download_files() const {
        std::vector<std::string> out;
        std::string dir = host(state + "\\download");
        if (fs::exists(dir))
            for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        // Sorted so the result can be compared with a fixed vector.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Requests that asked for a range starting after the first byte.
    std::vector<std::string> resumed() const {
        std::vector<std::string> out;
        for (auto& line : server->requests())
            if (line.starts_with("206 \"bytes=") && !line.starts_with("206 \"bytes=0-")) out.push_back(line);
        return out;
    }
    std::uint64_t bytes_sent() const {
        std::uint64_t n = 0;
        // Sums the body size that follows the closing quote of the Range field, e.g. `206
        // "bytes=1048576-" 5242880 /uxa.iso` adds 5242880.
        for (auto& line : server->requests()) n += std::stoull(line.substr(line.find("\" ") + 2));
        return n;
    }
};

// The download thread as the window runs it.
struct Window {
    test::Recorder rec;
    DownloadSender tx;
    std::thread thread;

    Window(const std::string& state_dir, const Release& release, bool fast = false) {
        auto [sender, receiver] = Channel<DownloadCommand>::make();
        tx = std::move(sender);
        // The lambda captures `this` to reach rec, so a Window must stay where it was built while
        // its thread runs.
        thread = std::thread([this, state_dir, release, fast, rx = std::move(receiver)]() mutable {
            download_thread(rec.host(state_dir), release, fast, std::move(rx));
        });
    }
    ~Window() { close(); }
    void send(K kind, bool on = false) { tx.send({kind, on}); }
    void close() {
        // Replacing tx drops the only sender; join returns once download_thread ends, which the
        // tests expect after that drop.
        tx = DownloadSender();
        if (thread.joinable()) thread.join();
    }
    // Waits until at least `bytes` have come in.
    void wait_done(std::uint64_t bytes) {
        // Scans every status from the first, so an earlier status past `bytes` satisfies it at
        // once.
        rec.wait_for([&](const Json& s) { return s.contains("done") && s["done"].get<std::uint64_t>() >= bytes; });
    }
};

Json saved_job(const Site& site) { return Json::parse(test::read_bytes(site.host(job_path(site.state)))); }

TEST(Download, FullDownloadIsVerifiedAndKept) {
    Site site;
    Window w(site.state, site.release());
    // Sent before start so the first full status already reports fast as true.
    w.send(K::fast, true);
    w.send(K::start);
    Json ready = w.rec.wait_phase("ready");
    std::string path = image_path(site.state, site.release());
    EXPECT_EQ(ready["path"], path);
    EXPECT_EQ(ready["verified"], site.bytes.size());
    EXPECT_EQ(ready["local"], false);
    w.close();

    EXPECT_EQ(test::read_bytes(site.host(path)), site.bytes);
    ASSERT_EQ(w.rec.accepted.size(), 1u);
    EXPECT_EQ(w.rec.accepted[0].sha256, os::sha256_hex(site.bytes));
    EXPECT_FALSE(w.rec.accepted[0].local);
    // Only the finished image is left; job.json and any partial file must be gone.
    EXPECT_EQ(site.download_files(), std::vector<std::string>{"uxa-2.0.0-amd64.iso"}) << "job.json and partial files gone";
    EXPECT_TRUE(site.bits_files().empty()) << "the completed job is gone";
    EXPECT_FALSE(w.rec.active.back());

    // The first full status: keys in their order, fast remembered, the release's size as total.
    Json first = w.rec.statuses.front();
    std::vector<std::string> keys;
    for (auto& [k, v] : first.items()) keys.push_back(k);
    // The exact order of keys is part of the status format.
    EXPECT_EQ(keys, (std::vector<std::string>{"phase", "done", "total", "fast", "message", "path", "verified"}));
    EXPECT_EQ(first["fast"], true);
    EXPECT_EQ(first["total"], site.bytes.size());
}

TEST(Download, InterruptionResumesWithARange) {
    // Rate-limited so the transfer is still running after the first MiB.
    Site site("2m");
    Window w(site.state, site.release());
    w.send(K::start);
    w.wait_done(1 << 20);
    // Killing nginx cuts the open connection mid-body.
    site.server->stop();
    // Later waits begin at mark so statuses from before the outage don't match.
    std::size_t mark = w.rec.count();
    Json waiting = w.rec.wait_phase("waiting", mark);
    EXPECT_EQ(waiting["message"], "Waiting for the internet connection.");
    site.server->start();
    w.rec.wait_phase("ready", mark);
    w.close();
    EXPECT_EQ(test::read_bytes(site.host(image_path(site.state, site.release()))), site.bytes);
    EXPECT_FALSE(site.resumed().empty()) << "no range request";
    // A restart from zero would send the whole image plus the first MiB again, reaching this
    // bound.
    EXPECT_LT(site.bytes_sent(), site.bytes.size() + (1 << 20)) << "started over";
}

TEST(Download, WindowRestartPicksTheJobUpThroughJobJson) {
    Site site("2m");
    std::string job;
    {
        Window first(site.state, site.release());
        first.send(K::start);
        first.wait_done(1 << 20);
        first.close();
        // The job id recorded by the first window is kept to check its form.
        job = saved_job(site)["job"];
    }
    Window second(site.state, site.release());
    second.send(K::resume);  // as the backend does at start
    second.rec.wait_phase("ready");
    second.close();
    EXPECT_EQ(test::read_bytes(site.host(image_path(site.state, site.release()))), site.bytes);
    EXPECT_FALSE(site.resumed().empty());
    EXPECT_LT(site.bytes_sent(), site.bytes.size() + (1 << 20)) << "started over";
    // 38 characters is a braced GUID: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(job.size(), 38u);
}

TEST(Download, JobJsonForms) {
    // A job made earlier, named in job.json in several spellings.
    struct Case {
        const char* what;
        // Receives the id as the service returned it and gives the spelling written into job.json.
        std::function<std::string(const std::string& braced)> spell;
        bool matches_release;
        bool picked_up;
    } cases[] = {
        {"braced upper", [](const std::string& id) { return id; }, true, true},
        {"bare lower, no hyphens",
         [](const std::string& id) {
             std::string out;
             for (char c : id)
                 if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(c));
             return out;
         },
         true, true},
        {"31 digits", [](const std::string& id) { return id.substr(0, id.size() - 2) + "}"; }, true, false},
        {"another release", [](const std::string& id) { return id; }, false, false},
        {"unknown job", [](const std::string&) { return std::string("{00000000-1111-2222-3333-444444444444}"); }, true,
         false},
        {"not a record", [](const std::string& id) { return id + "\"}"; }, true, false},
    };
    for (const auto& c : cases) {
        Site site;
        Release release = site.release();
        std::string id;
        {
            // The job is created straight on the service, outside any window, so job.json alone is
            // what links the window to it.
            auto service = os::DownloadService::open();
            ASSERT_TRUE(service) << service.error();
            ASSERT_TRUE(os::create_directories(site.state + "\\download"));
            auto job = service->create_job("Uxa 2.0.0", "d", release.url, image_path(site.state, release));
            ASSERT_TRUE(job);
            id = job->id();
        }
        // A foreign URL makes the saved record belong to another release.
        Saved saved{c.spell(id), c.matches_release ? release.url : "https://elsewhere.example/uxa.iso", release.sha256};
        std::string text = dump_compact(saved.write());
        // The closing brace is missing, so the text is not valid JSON.
        if (std::string_view(c.what) == "not a record") text = "{\"job\": \"" + saved.job + "\"";  // cut short
        ASSERT_TRUE(os::write_file_atomic(job_path(site.state), text));

        Window w(site.state, release);
        if (c.picked_up) {
            // The suspended job is found and reported without any command.
            EXPECT_EQ(w.rec.wait_phase("paused")["done"], 0) << c.what;
        }
        w.send(K::start);
        w.rec.wait_phase("ready");
        w.close();
        // A job that is picked up completes and is removed; otherwise a new job does the download
        // and the old record is left.
        EXPECT_EQ(site.bits_files().size(), c.picked_up ? 0u : 1u) << c.what << ": the old job stays unless it was used";
        if (!c.picked_up) {
            std::string old_record = site.pc.dir() + "/bits/" + id + ".json";
            EXPECT_TRUE(fs::exists(old_record)) << c.what;
        }
    }
}

TEST(Download, ImagePaths) {
    struct Case {
        const char* version;
        const char* name;
    } cases[] = {
        {"2.0.0", "uxa-2.0.0-amd64.iso"},
        {"", "uxa.iso"},
        {"..\\..\\Windows/x:y", "uxa-.._.._Windows_x_y-amd64.iso"},  // a version can't lead out of the folder
    };
    for (const auto& c : cases) {
        Release r;
        r.version = c.version;
        // Backslash, slash and colon in a version become underscores, so "..\\..\\Windows/x:y"
        // turns into ".._.._Windows_x_y".
        EXPECT_EQ(image_path("C:\\S", r), std::string("C:\\S\\download\\") + c.name);
    }
    EXPECT_EQ(job_path("C:\\S"), "C:\\S\\download\\job.json");
}

TEST(Download, CancelDeletesThePartialFile) {
    Site site("1m");
    Window w(site.state, site.release());
    w.send(K::start);
    // 256 KiB at the "1m" rate arrives well before the image finishes.
    w.wait_done(256 << 10);
    ASSERT_EQ(site.download_files().size(), 2u) << "job.json and the partial file";
    std::size_t mark = w.rec.count();
    w.send(K::cancel);
    Json idle = w.rec.wait_for([](const Json& s) { return s["phase"] == "idle"; }, mark);
    // An idle status carries only its phase.
    EXPECT_EQ(idle, Json({{"phase", "idle"}}));
    w.close();
    EXPECT_TRUE(site.download_files().empty());
    EXPECT_TRUE(site.bits_files().empty());
    EXPECT_FALSE(w.rec.active.back());

    // Cancel with no job still deletes a partial image and answers idle.
    site.pc.put_file(image_path(site.state, site.release()), "partial");
    Window again(site.state, site.release());
    again.send(K::cancel);
    again.rec.wait_phase("idle");
    again.close();
    EXPECT_TRUE(site.download_files().empty());
}

TEST(Download, FailuresAreReported) {
    Site site;
    {
        // A server error: the job stays, and Start tries it again.
        Window w(site.state, site.release("broken"));
        w.send(K::start);
        Json failed = w.rec.wait_phase("failed");
        EXPECT_NE(failed["message"].get<std::string>().find("HTTP 500"), std::string::npos) << failed.dump();
        EXPECT_TRUE(fs::exists(site.host(job_path(site.state))));
        std::size_t mark = w.rec.count();
        w.send(K::start);
        w.rec.wait_phase("failed", mark);
        w.close();
        // Still a single job after two Starts, so the second Start retried the existing job.
        EXPECT_EQ(site.bits_files().size(), 1u);
    }
    {
        // A damaged download is deleted.
        Release release = site.release();
        // 64 'a' digits cannot match the image's hash.
        release.sha256 = std::string(64, 'a');
        // A separate state folder so the first block's job.json is not picked up.
        Window w(site.pc.state_dir() + "\\other", release);
        w.send(K::start);
        Json failed = w.rec.wait_phase("failed");
        EXPECT_EQ(failed["message"], "The download was damaged on the way, so Setup deleted it. Try again.");
        w.close();
        EXPECT_FALSE(fs::exists(site.host(image_path(site.state + "\\other", release))));
        EXPECT_TRUE(w.rec.accepted.empty());
    }
}

// job.json is how a later window finds the job: one that can't be written
// never starts, so no download goes on that nobody can stop.
TEST(Download, AJobThatCantBeRecordedNeverRuns) {
    Site site;
    // Fault injection keyed by the operation's name makes writing job.json fail with this message.
    site.pc.edit([](Json& p) { p["faults"]["fail"]["write job.json"] = "There is not enough space on the disk."; });
    Window w(site.state, site.release());
    w.send(K::start);
    Json failed = w.rec.wait_phase("failed");
    EXPECT_EQ(failed["message"], "Couldn't start the download (There is not enough space on the disk.).");
    w.close();
    EXPECT_TRUE(site.bits_files().empty());
    // No request reached the server, so the transfer never began.
    EXPECT_TRUE(site.server->requests().empty());
    EXPECT_FALSE(fs::exists(site.host(job_path(site.state))));
}

TEST(Download, StartsThatNeedNoTransferOrAreRefused) {
    Site site;
    {
        // Already whole before any job: verified without a request, under "uxa.iso" for an empty version.
        Release release = site.release();
        release.version = "";
        std::string path = image_path(site.state, release);
        EXPECT_TRUE(path.ends_with("\\download\\uxa.iso")) << path;
        site.pc.put_file(path, site.bytes);
        Window w(site.state, release);
        w.send(K::start);
        EXPECT_EQ(w.rec.wait_phase("ready")["path"], path);
        w.close();
        // The file already on disk was verified without any request.
        EXPECT_TRUE(site.server->requests().empty());
    }
    struct Case {
        const char* what;
        std::function<void(Release&)> change;
        const char* message;
    } cases[] = {
        {"no address", [](Release& r) { r.url.clear(); },
         "This copy of Setup doesn't say where to download Uxa from. Choose an image file instead."},
        {"no service",
         [&](Release&) { site.pc.edit([](Json& pc) { pc["faults"]["fail"]["download_service"] = "stopped"; }); },
         "Windows' download service isn't available on this PC."},
    };
    for (const auto& c : cases) {
        Release release = site.release();
        // A different version gives a different image path, so the whole uxa.iso from the first
        // block isn't found.
        release.version = "2.1";
        c.change(release);
        Window w(site.state, release);
        w.send(K::start);
        // A refused start reports only phase and message.
        EXPECT_EQ(w.rec.wait_phase("failed"), Json({{"phase", "failed"}, {"message", c.message}})) << c.what;
    }
}

}  // namespace
}  // namespace uxa
