// The "files" step: the folders the person chose to copy go to
// .uxa-setup\files\{id} on the Shared drive, where Uxa's installer finds them.
#include "folders/folder_move.h"
#include "os/files.h"
#include "worker/steps.h"
#include "worker/steps/copy_folder.h"

namespace uxa {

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
    for (const FolderPlan* f : copies) {
        // The id names a folder on Shared: only the ids Setup knows may.
        if (!known_folder_id(f->id)) return std::unexpected("Setup doesn't know the folder " + f->id + ".");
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
