// The "files" step: the folders the person chose to copy go to
// .uxa-setup\files\{id} on the Shared drive, where Uxa's installer finds them.
#include "folders/folder_move.h"
#include "os/files.h"
#include "os/person.h"
#include "runner/runner.h"
#include "util/text.h"
#include "worker/steps.h"
#include "worker/steps/copy_folder.h"

namespace uxa {

namespace {

// The signed-in person's profile folder, from the system's list of profiles,
// which only administrators can change: the order's paths are the person's word.
std::optional<std::string> person_profile() {
    auto sid = os::person_sid();
    if (!sid) return std::nullopt;
    auto path = reg_string(os::RegRoot::local_machine,
                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + *sid, "ProfileImagePath");
    if (!path || path->empty()) return std::nullopt;
    return *path;
}

// An elevated run may read what the person can't: it copies only the person's
// own folders, reached through no link, held so that none is swapped in.
std::expected<void, std::string> check_source(const FolderPlan& f, const std::optional<std::string>& profile) {
    std::string refused = "Setup won't copy " + f.path + ": ";
    if (!profile) return std::unexpected(refused + "Windows didn't say where your user folder is.");
    if (!path_inside(f.path, *profile)) return std::unexpected(refused + "it isn't in your user folder " + *profile + ".");
    if (auto held = os::hold_folder(f.path); !held) return std::unexpected(refused + held.error());
    return {};
}

}  // namespace

StepResult copy_files(RunContext& ctx) {
    std::vector<const FolderPlan*> copies;
    std::uint64_t total = 0;
    for (const auto& f : ctx.order.folders)
        if (f.mode == "copy") {
            copies.push_back(&f);
            total += f.bytes;
        }
    if (copies.empty()) return StepState::done;
    std::string root = ctx.shared_root();
    if (root.empty()) return std::unexpected(std::string("Setup's record doesn't name the Shared drive."));

    std::uint64_t done = 0;
    auto profile = person_profile();
    for (const FolderPlan* f : copies) {
        // The id names a folder on Shared: only the ids Setup knows may.
        if (!known_folder_id(f->id)) return std::unexpected("Setup doesn't know the folder " + f->id + ".");
        if (auto ok = check_source(*f, profile); !ok) return std::unexpected(ok.error());
        std::string dest = os::join_path(root, ".uxa-setup\\files\\" + f->id);
        if (auto made = os::create_directories(dest); !made) return std::unexpected(made.error());
        CopyHooks hooks;
        hooks.cancelled = [&] { return ctx.cancelled(); };
        hooks.copied = [&](std::uint64_t size, std::string_view rel) {
            done += size;
            ctx.progress("files", done < total ? done : total, total, rel);
        };
        auto tally = copy_folder(f->path, dest, hooks);
        if (!tally) return std::unexpected(std::string(kCancelled));
        ctx.copied.push_back({f->id, f->name, f->path, "copy", ".uxa-setup/files/" + f->id, tally->files, tally->bytes,
                               tally->online_only, tally->unreadable});
    }
    return StepState::done;
}

}  // namespace uxa
