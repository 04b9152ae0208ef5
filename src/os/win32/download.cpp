// Download jobs through Windows' Background Intelligent Transfer Service (BITS) over COM.
#include "os/download.h"

#include <bits.h>

#include "os/win32/wide.h"

namespace uxa::os {

namespace {

// Class and interface identifiers passed to CoCreateInstance to reach the transfer service's
// manager.
constexpr CLSID kBitsManager = {0x4991d34b, 0x80a1, 0x4291, {0x83, 0xb6, 0x33, 0x28, 0x36, 0x6b, 0x90, 0x97}};
constexpr IID kIidManager = {0x5ce34c0d, 0x0dc9, 0x4c1f, {0x89, 0x7c, 0xda, 0xa1, 0xb7, 0x8c, 0xee, 0x7c}};

// HRESULTs are turned into text by the same lookup that Win32 error codes use.
std::string hr_text(HRESULT hr) { return win::error_text(static_cast<DWORD>(hr)); }

std::expected<void, std::string> check(HRESULT hr) {
    if (FAILED(hr)) return std::unexpected(hr_text(hr));
    return {};
}

// Nulls the pointer after releasing it, so a second call does nothing.
template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

std::string guid_text(const GUID& g) {
    // The braced form and its terminator take 39 wide characters, so 40 leaves room.
    wchar_t buf[40] = {};
    StringFromGUID2(g, buf, 40);
    return win::narrow(buf);
}

}  // namespace

// Shared, so every DownloadJob made from one Impl holds the same COM job, which is released when
// the last holder goes.
struct DownloadJob::Impl {
    IBackgroundCopyJob* job = nullptr;
    ~Impl() { release(job); }
};

DownloadJob::DownloadJob() = default;
DownloadJob::DownloadJob(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
DownloadJob::DownloadJob(DownloadJob&&) noexcept = default;
DownloadJob& DownloadJob::operator=(DownloadJob&&) noexcept = default;
DownloadJob::~DownloadJob() = default;

// An empty string stands for a failed GetId.
std::string DownloadJob::id() const {
    GUID g{};
    if (FAILED(impl_->job->GetId(&g))) return {};
    return guid_text(g);
}

std::expected<JobProgress, std::string> DownloadJob::progress() const {
    BG_JOB_PROGRESS p{};
    if (HRESULT hr = impl_->job->GetProgress(&p); FAILED(hr)) return std::unexpected(hr_text(hr));
    JobProgress out;
    out.done = p.BytesTransferred;
    // total stays unset while the service doesn't yet know the size.
    if (p.BytesTotal != BG_SIZE_UNKNOWN) out.total = p.BytesTotal;
    return out;
}

std::expected<JobState, std::string> DownloadJob::state() const {
    BG_JOB_STATE s{};
    if (HRESULT hr = impl_->job->GetState(&s); FAILED(hr)) return std::unexpected(hr_text(hr));
    switch (s) {
        case BG_JOB_STATE_QUEUED: return JobState::queued;
        case BG_JOB_STATE_CONNECTING: return JobState::connecting;
        case BG_JOB_STATE_TRANSFERRING: return JobState::transferring;
        case BG_JOB_STATE_SUSPENDED: return JobState::suspended;
        case BG_JOB_STATE_ERROR: return JobState::error;
        case BG_JOB_STATE_TRANSIENT_ERROR: return JobState::transient_error;
        case BG_JOB_STATE_TRANSFERRED: return JobState::transferred;
        case BG_JOB_STATE_ACKNOWLEDGED: return JobState::acknowledged;
        case BG_JOB_STATE_CANCELLED: return JobState::cancelled;
    }
    // A state value outside the cases above becomes an error instead of a guess.
    return std::unexpected(std::string("The download service gave an unknown state."));
}

// Returns nothing when the job has no error, or when its description is blank after trimming.
std::optional<std::string> DownloadJob::error_text() const {
    IBackgroundCopyError* error = nullptr;
    if (FAILED(impl_->job->GetError(&error)) || !error) return std::nullopt;
    LPWSTR text = nullptr;
    std::optional<std::string> out;
    if (SUCCEEDED(error->GetErrorDescription(0, &text)) && text) {
        std::string t(trim(win::narrow(text)));
        if (!t.empty()) out = t;
        CoTaskMemFree(text);
    }
    error->Release();
    return out;
}

std::expected<void, std::string> DownloadJob::set_priority(bool foreground) {
    // foreground asks for foreground priority; otherwise the job runs at normal priority.
    return check(impl_->job->SetPriority(foreground ? BG_JOB_PRIORITY_FOREGROUND : BG_JOB_PRIORITY_NORMAL));
}
std::expected<void, std::string> DownloadJob::suspend() { return check(impl_->job->Suspend()); }
std::expected<void, std::string> DownloadJob::resume() { return check(impl_->job->Resume()); }
std::expected<void, std::string> DownloadJob::cancel() { return check(impl_->job->Cancel()); }
std::expected<void, std::string> DownloadJob::complete() { return check(impl_->job->Complete()); }

struct DownloadService::Impl {
    IBackgroundCopyManager* manager = nullptr;
    bool com = false;
    ~Impl() {
        release(manager);
        if (com) CoUninitialize();
    }
};

DownloadService::DownloadService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DownloadService::DownloadService(DownloadService&&) noexcept = default;
DownloadService& DownloadService::operator=(DownloadService&&) noexcept = default;
DownloadService::~DownloadService() = default;

std::expected<DownloadService, std::string> DownloadService::open() {
    auto impl = std::make_unique<Impl>();
    // A failed init is not an error by itself: creation below is still tried, and ~Impl undoes
    // only a successful init.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    impl->com = SUCCEEDED(hr);  // S_FALSE too: each success is balanced by CoUninitialize
    // The manager runs in the service's own process, hence the local server context; on any
    // failure impl is destroyed, which undoes the COM init.
    hr = CoCreateInstance(kBitsManager, nullptr, CLSCTX_LOCAL_SERVER, kIidManager, reinterpret_cast<void**>(&impl->manager));
    if (FAILED(hr) || !impl->manager) return std::unexpected(hr_text(hr));
    return DownloadService(std::move(impl));
}

std::optional<DownloadJob> DownloadService::find_job(std::string_view hex) {
    // Accepts exactly 32 hex digits with no braces or dashes, then rebuilds the braced 8-4-4-4-12
    // form: "00112233445566778899aabbccddeeff" becomes "{00112233-4455-6677-8899-aabbccddeeff}".
    if (hex.size() != 32) return std::nullopt;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    std::string text = "{" + std::string(hex.substr(0, 8)) + "-" + std::string(hex.substr(8, 4)) + "-" +
                       std::string(hex.substr(12, 4)) + "-" + std::string(hex.substr(16, 4)) + "-" +
                       std::string(hex.substr(20, 12)) + "}";
    GUID g{};
    if (FAILED(CLSIDFromString(win::wide(text).c_str(), &g))) return std::nullopt;
    auto impl = std::make_shared<DownloadJob::Impl>();
    // A job the service doesn't know gives nothing rather than an error, as does text that doesn't
    // parse as a GUID.
    if (FAILED(impl_->manager->GetJob(g, &impl->job)) || !impl->job) return std::nullopt;
    return DownloadJob(impl);
}

std::expected<DownloadJob, std::string> DownloadService::create_job(std::string_view display_name,
                                                                    std::string_view description, std::string_view url,
                                                                    std::string_view local_path) {
    auto impl = std::make_shared<DownloadJob::Impl>();
    GUID g{};
    HRESULT hr = impl_->manager->CreateJob(win::wide(display_name).c_str(), BG_JOB_TYPE_DOWNLOAD, &g, &impl->job);
    if (FAILED(hr)) return std::unexpected(hr_text(hr));
    // A success that returns no job pointer gives an error with empty text.
    if (!impl->job) return std::unexpected(std::string());
    hr = impl->job->AddFile(win::wide(url).c_str(), win::wide(local_path).c_str());
    if (FAILED(hr)) {
        // A file that can't be added cancels the new job, so it isn't left behind empty.
        impl->job->Cancel();
        return std::unexpected(hr_text(hr));
    }
    (void)impl->job->SetDescription(win::wide(description).c_str());
    return DownloadJob(impl);
}

}  // namespace uxa::os
