/*
 * Finds the test folder under LOCALAPPDATA and seeds it with two small files. Seeding is skipped
 * once Albums exists, so later runs keep whatever the folder then holds.
 */
#include "survey/test_folder_home.h"

#include "os/env.h"
#include "os/files.h"

namespace uxa {

std::optional<std::string> test_folder_home() {
    auto local = os::env("LOCALAPPDATA");
    if (!local || local->empty()) return std::nullopt;
    return os::join_path(os::join_path(*local, "UxaSetupTest"), "Music");
}

void seed_test_folder(const std::string& path) {
    std::string albums = os::join_path(path, "Albums");
    if (os::directory_exists(albums)) return;
    (void)os::create_directories(albums);
    (void)os::write_file_atomic(os::join_path(albums, "track.txt"), "song");
    (void)os::write_file_atomic(os::join_path(path, "notes.txt"), "made in Windows");
}

}  // namespace uxa
