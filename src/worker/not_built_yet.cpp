// Work that other modules will provide to the worker. Until each lands, it
// answers here with a plain sentence; each definition leaves this file when
// its module provides the real one.
#include "worker/steps.h"

namespace uxa {

namespace {

StepResult not_built(std::string_view id) {
    return std::unexpected("This build of Setup can't do this step yet (" + std::string(step_info(id).title) + ").");
}

}  // namespace

StepResult make_room(RunContext&) { return not_built("room"); }
StepResult save_restore_point(RunContext&) { return not_built("restore"); }
StepResult make_partitions(RunContext&) { return not_built("partitions"); }
StepResult write_image(RunContext&) { return not_built("image"); }
StepResult write_settings(RunContext&) { return not_built("settings"); }

}  // namespace uxa
