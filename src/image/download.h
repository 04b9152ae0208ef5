// The download thread: one per window, the only owner of the download job.
// It takes commands from the backend, polls the job every 0.4 s while a
// download is active, reports "download" messages and verifies the finished file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "image/release.h"
#include "os/download.h"
#include "util/channel.h"
#include "util/json.h"

namespace uxa {

// An image that verification accepted: what the backend keeps as the image to install.
struct AcceptedImage {
    std::string path;
    std::string sha256;  // 64 lower-case hex digits, as computed
    std::uint64_t size = 0;
    bool local = false;
};

// What the image code needs of the setup window, given by the backend so that
// this module doesn't depend on the window's code. Each callback must be safe
// to call from any thread; the ones that touch the backend's state take its lock.
struct ImageHost {
    std::function<void(const Json& message)> post;        // post_to_page
    std::string state_dir;                                // %LOCALAPPDATA%\Uxa\Setup
    std::function<void(bool active)> set_download_active; // SetupState.download_active
    std::function<void(bool on)> set_verifying;           // SetupState.verifying
    // Replaces the kept image with this one and marks it ready.
    std::function<void(const AcceptedImage& image)> accept_image;
    // Adds a rejected local image to the list unless it is there already.
    std::function<void(const std::string& path)> reject_image;
};

struct DownloadCommand {
    enum class Kind { start, pause, resume, fast, cancel } kind = Kind::start;
    bool on = false;  // for fast
};
using DownloadSender = Channel<DownloadCommand>::Sender;
using DownloadReceiver = Channel<DownloadCommand>::Receiver;

// The job file "job.json": which download job belongs to this release.
struct Saved {
    std::string job;  // braced GUID
    std::string url;
    std::string sha256;

    static Saved read(const Fields& f);
    Json write() const;
};

// What the page is told. Unset optional keys are written as null; the short
// forms leave out everything but phase (and message).
struct DownloadStatus {
    std::string phase = "idle";
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool fast = false;
    std::optional<std::string> message;
    std::optional<std::string> path;
    std::uint64_t verified = 0;

    Json write() const;
};

// The {"type": "download", "status": ...} message.
Json download_message(const Json& status);

// <state dir>\download\uxa-{version}-amd64.iso ("uxa.iso" without a version).
std::string image_path(const std::string& state_dir, const Release& release);
std::string job_path(const std::string& state_dir);

struct DownloadState {
    Release release;
    std::string state_dir;
    std::optional<os::DownloadJob> job;
    bool fast = false;
};

// One look at the job (completing it once transferred). Doesn't report.
DownloadStatus poll_download(DownloadState& state);

// Runs until every sender of the channel is gone.
void download_thread(ImageHost host, Release release, bool fast, DownloadReceiver commands);

}  // namespace uxa
