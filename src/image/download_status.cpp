// The download's records and files: Saved ("job.json"), DownloadStatus, and where they live.
#include "image/download.h"

#include "os/files.h"

namespace uxa {

Saved Saved::read(const Fields& f) {
    return {f.get<std::string>("job"), f.get<std::string>("url"), f.get<std::string>("sha256")};
}

Json Saved::write() const { return {{"job", job}, {"url", url}, {"sha256", sha256}}; }

Json DownloadStatus::write() const {
    Json s = {{"phase", phase}, {"done", done}, {"total", total}, {"fast", fast}};
    s["message"] = message ? Json(*message) : Json(nullptr);
    s["path"] = path ? Json(*path) : Json(nullptr);
    s["verified"] = verified;
    return s;
}

Json download_message(const Json& status) { return {{"type", "download"}, {"status", status}}; }

namespace {

// The version names a file: characters that would make it name another
// place (separators, a drive, a stream) are replaced.
std::string file_safe(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (static_cast<unsigned char>(c) < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    return out;
}

std::string download_dir(const std::string& state_dir) { return os::join_path(state_dir, "download"); }

}  // namespace

std::string image_path(const std::string& state_dir, const Release& release) {
    std::string name = release.version.empty() ? "uxa.iso" : "uxa-" + file_safe(release.version) + "-amd64.iso";
    return os::join_path(download_dir(state_dir), name);
}

std::string job_path(const std::string& state_dir) { return os::join_path(download_dir(state_dir), "job.json"); }

}  // namespace uxa
