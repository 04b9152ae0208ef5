// Background downloads as Windows' download service (BITS) keeps them: jobs
// that belong to the service, outlive the process that made them and are
// found again by their GUID. On the simulated PC the same interface is served
// by a libcurl downloader whose jobs live in the PC's folder.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

enum class JobState { queued, connecting, transferring, suspended, transient_error, error, transferred, acknowledged, cancelled };

struct JobProgress {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;  // nothing while unknown
};

class DownloadJob {
public:
    struct Impl;
    DownloadJob();
    explicit DownloadJob(std::shared_ptr<Impl> impl);
    DownloadJob(DownloadJob&&) noexcept;
    DownloadJob& operator=(DownloadJob&&) noexcept;
    ~DownloadJob();

    // The job's GUID in braced form, upper case: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
    std::string id() const;
    std::expected<JobProgress, std::string> progress() const;
    std::expected<JobState, std::string> state() const;
    // The job's error description, trimmed; nothing when none can be had.
    std::optional<std::string> error_text() const;
    std::expected<void, std::string> set_priority(bool foreground);
    std::expected<void, std::string> suspend();
    std::expected<void, std::string> resume();
    std::expected<void, std::string> cancel();
    // Puts the finished file in place under its name and ends the job.
    std::expected<void, std::string> complete();

private:
    std::shared_ptr<Impl> impl_;
};

// The service, opened on one thread and used only there.
class DownloadService {
public:
    struct Impl;
    DownloadService(DownloadService&&) noexcept;
    DownloadService& operator=(DownloadService&&) noexcept;
    ~DownloadService();

    // Joins the thread to the multithreaded COM apartment and connects to BITS.
    static std::expected<DownloadService, std::string> open();

    // The job with this 32-hex-digit GUID (other characters are not allowed
    // here), or nothing when the service doesn't know it.
    std::optional<DownloadJob> find_job(std::string_view guid_hex);
    // A new download job for one file, suspended until resumed. An empty error
    // means the service gave no job and no reason.
    std::expected<DownloadJob, std::string> create_job(std::string_view display_name, std::string_view description,
                                                       std::string_view url, std::string_view local_path);

private:
    explicit DownloadService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace uxa::os
