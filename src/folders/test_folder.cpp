// The test known folder: a throw-away per-user folder under LocalAppData
// that the move's tests redirect in place of a real one.
#include "folders/folder_move.h"
#include "folders/test_switches.h"
#include "os/env.h"
#include "os/files.h"
#include "os/known_folders.h"
#include "runner/runner.h"

namespace uxa {

namespace {

constexpr const char* kLocalAppData = "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}";
constexpr const char* kTestFolderUnder = "UxaSetupTest\\Music";
constexpr const char* kExplorerKeys[] = {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                         "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"};

}  // namespace

void forget_test_folder() {
    os::unregister_known_folder(kTestFolderGuid);
    for (const char* key : kExplorerKeys) reg_delete_user_value(key, kTestFolderGuid);
    // Its folder and the one above it go too, but only while empty: a file
    // there is never Setup's to delete.
    if (auto path = test_folder_path(); path && os::remove_empty_directory(*path)) {
        auto cut = path->find_last_of('\\');
        if (cut != std::string::npos) (void)os::remove_empty_directory(path->substr(0, cut));
    }
}

std::optional<std::string> test_folder_path() {
    auto local = os::known_folder_path(std::string_view(kLocalAppData));
    if (!local) return std::nullopt;
    return os::join_path(*local, kTestFolderUnder);
}

std::expected<std::string, std::string> register_test_folder() {
    forget_test_folder();
    auto registered = os::register_known_folder(kTestFolderGuid, {"UxaSetupTestFolder", kLocalAppData, kTestFolderUnder});
    if (!registered) return std::unexpected("registering the test folder: " + registered.error());
    auto path = os::known_folder_path(std::string_view(kTestFolderGuid));
    if (!path) return std::unexpected(std::string("the test folder has no path"));
    return *path;
}

}  // namespace uxa
