// The person's known folders: listing, measuring, and reporting a finished
// measurement to the page only when it changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "records/folder_plan.h"  // Choice and FolderPlan
#include "util/json.h"

namespace uxa {

struct Folder {
    std::string id;    // "documents", "desktop", "pictures", "music", "videos", "downloads"
    std::string name;  // "Documents", ...
    std::string path;  // as Windows reports it
    bool default_ = true;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t occupied = 0;  // in 4 KiB clusters
    std::uint64_t entries = 0;   // files plus subfolders
    std::uint64_t online_only = 0;
    bool in_onedrive = false;
    bool shareable = false;
    bool done = false;

    static Folder read(const Fields& f);
    Json write() const;
};

// The known folders in table order (test: the single test folder), unmeasured.
std::vector<Folder> list_folders(bool test);

// The paths of all listed folders but the one being measured.
std::set<std::string> left_out_paths(const std::vector<Folder>& folders, const Folder& own);

// Walks the folder and fills in its counts; sets done unless stop was set.
void measure_folder(Folder& folder, const std::set<std::string>& left_out, const std::atomic<bool>& stop);

// The files under a folder and their total size, by the survey's rules, with
// no folder left out: what the folder move checks before and after.
struct FolderCount {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
FolderCount count_folder(std::string_view path);

// Puts a finished measurement into the stored list (under the backend's lock).
// True when the page must be told (the folder is listed and its figures changed).
bool store_measurement(std::vector<Folder>& stored, const Folder& measured);
// {"type":"folder","folder":{...}}
Json folder_message(const Folder& folder);

// What the measuring needs of the setup backend.
struct FolderHooks {
    // Runs the function on the stored folder list under the backend's lock.
    std::function<void(const std::function<void(std::vector<Folder>&)>&)> with_folders;
    std::function<void(const Json&)> post;  // post_to_page
};
// Measures every folder on a thread of its own and reports each as it finishes;
// returns when all walks have ended.
void measure_folders(const std::vector<Folder>& folders, const std::atomic<bool>& stop, const FolderHooks& hooks);

}  // namespace uxa
