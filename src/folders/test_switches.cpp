// The test folder move and move back that --test-move and --test-move-back
// run: each prints what Windows did as one JSON object.
#include "folders/test_switches.h"

#include "folders/folder_move.h"
#include "os/files.h"
#include "os/known_folders.h"
#include "survey/folders.h"
#include "survey/test_folder_home.h"

namespace uxa {

namespace {

// A missing path is written as null, so the printed object keeps the key either way.
Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }

std::string print(const Json& j) { return j.dump() + "\n"; }

std::optional<std::string> test_path() { return os::known_folder_path(std::string_view(kTestFolderGuid)); }

}  // namespace

std::string test_move(const std::string& folder, std::optional<std::uint32_t> redirect_flags) {
    auto home = test_folder_home();
    if (!home) return print({{"error", "no LOCALAPPDATA"}});
    // Registration happens only while Windows gives the test folder no path; one already
    // registered, wherever it now lies, is used as it is.
    if (!test_path())
        if (auto registered = register_test_folder(); !registered) return print({{"error", registered.error()}});
    auto from = test_path();
    if (!from) return print({{"error", "the stand-in has no path"}});
    // Seeded only while it still sits at its home under LocalAppData.
    if (same_path(*from, *home)) seed_test_folder(*home);
    FolderCount before = count_folder(*from);
    std::uint32_t flags = redirect_flags.value_or(kRedirectFlags);
    std::string to = os::join_path(folder, "Music");
    auto redirected = os::redirect_known_folder(kTestFolderGuid, to, flags);
    Json j = Json::object();
    j["flags"] = flags;
    j["from"] = *from;
    j["to"] = to;
    j["files"] = before.files;
    j["bytes"] = before.bytes;
    j["error"] = redirected ? Json() : Json(redirected.error());
    j["now"] = text_or_null(test_path());
    // Both counts are taken after the redirect: with 10 files before, 7 arriving and 3 staying,
    // moved_files is 7 and left_behind 3.
    j["moved_files"] = count_folder(to).files;
    j["left_behind"] = count_folder(*from).files;
    return print(j);
}

std::string test_move_back() {
    auto home = test_folder_home();
    if (!home) return print({{"error", "no LOCALAPPDATA"}});
    // Read before the redirect, so from is where the folder was.
    auto from = test_path();
    // An empty home folder is removed before the move back; one holding files stays.
    if (os::directory_exists(*home)) (void)os::remove_empty_directory(*home);
    auto back = os::redirect_known_folder(kTestFolderGuid, *home, kRedirectFlags);
    Json j = Json::object();
    j["from"] = text_or_null(from);
    j["to"] = *home;
    j["error"] = back ? Json() : Json(back.error());
    j["now"] = text_or_null(test_path());
    j["files"] = count_folder(*home).files;
    return print(j);
}

}  // namespace uxa
