/*
 * Holds the fixed table of eleven install steps, each with an id, the title shown to the person
 * and its function, built once on first use. step_info scans the table by id, and an id not in the
 * table aborts the process.
 */
#include "worker/steps.h"

#include <cstdlib>

namespace uxa {

const std::array<StepInfo, 11>& install_steps() {
    // run_install walks this array front to back, so the order here is the install order.
    static const std::array<StepInfo, 11> steps = {{
        {"room", "Making room for Uxa", make_room},
        {"restore", "Saving a restore point", save_restore_point},
        {"verify", "Checking the Uxa image", verify_step},
        {"partitions", "Creating Uxa's partitions and Shared", make_partitions},
        {"image", "Writing the installer", write_image},
        {"move", "Moving your folders to Shared", move_step},
        {"files", "Copying your files", copy_files},
        {"browser", "Bringing your browser", browser_step},
        {"settings", "Bringing your settings", write_settings},
        {"startup", "Preparing the restart", prepare_startup},
        {"bitlocker", "Pausing BitLocker", pause_bitlocker},
    }};
    return steps;
}

const StepInfo& step_info(std::string_view id) {
    for (const auto& s : install_steps())
        if (s.id == id) return s;
    std::abort();  // only called with the table's own ids
}

}  // namespace uxa
