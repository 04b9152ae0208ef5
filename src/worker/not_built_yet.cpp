// Work that other modules will provide to the worker. Until each lands, it
// answers here with a plain sentence; each definition leaves this file when
// its module provides the real one.
#include "worker/folder_mover.h"
#include "worker/steps.h"

namespace uxa {

namespace {

StepResult not_built(std::string_view id) {
    return std::unexpected("This build of Setup can't do this step yet (" + std::string(step_info(id).title) + ").");
}

}  // namespace

StepResult copy_files(RunContext&) { return not_built("files"); }
StepResult pause_bitlocker(RunContext&) { return not_built("bitlocker"); }

Outcome move_known_folders(const std::vector<MoveRequest>& folders, std::string_view, bool, const MoveProgress&) {
    Outcome o;
    for (const auto& f : folders) o.stayed.emplace_back(f.id, "This build of Setup can't move folders itself.");
    return o;
}

MoveBackFailures move_folders_back(const std::vector<Moved>& moved, bool, const MoveProgress&) {
    MoveBackFailures out;
    for (const auto& m : moved) out.emplace_back(m, "This build of Setup can't move folders back itself");
    return out;
}

}  // namespace uxa
