// Reporting finished measurements: the stored list changes under the
// backend's lock, and the page hears of a folder only when its figures changed.
#include <system_error>
#include <thread>

#include "survey/folders.h"

namespace uxa {

bool store_measurement(std::vector<Folder>& stored, const Folder& measured) {
    if (!measured.done) return false;
    for (auto& f : stored) {
        if (f.id != measured.id || f.path != measured.path) continue;
        bool same = f.done && f.files == measured.files && f.bytes == measured.bytes &&
                    f.entries == measured.entries && f.online_only == measured.online_only;
        f = measured;
        return !same;
    }
    return false;
}

Json folder_message(const Folder& folder) { return {{"type", "folder"}, {"folder", folder.write()}}; }

void measure_folders(const std::vector<Folder>& folders, const std::atomic<bool>& stop, const FolderHooks& hooks) {
    auto measure = [&](Folder folder, const std::set<std::string>& left_out) {
        measure_folder(folder, left_out, stop);
        if (!folder.done) return;
        bool tell = false;
        if (hooks.with_folders)
            hooks.with_folders([&](std::vector<Folder>& stored) { tell = store_measurement(stored, folder); });
        if (tell && hooks.post) hooks.post(folder_message(folder));
    };
    std::vector<std::thread> walks;
    for (const auto& listed : folders) {
        auto left_out = left_out_paths(folders, listed);
        try {
            walks.emplace_back(measure, listed, std::move(left_out));
        } catch (const std::system_error&) {
            measure(listed, left_out_paths(folders, listed));  // no thread to be had: measure here
        }
    }
    for (auto& w : walks) w.join();
}

}  // namespace uxa
