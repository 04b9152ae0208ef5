// The simulated person's choice in the file-open dialog: pc.json's
// dialogs.open_file (a Windows path, or null for a cancelled dialog).
#include "os/dialogs.h"

#include "os/sim/pc.h"

namespace uxa::os {

std::optional<std::string> choose_image_file() {
    auto pc = sim::load_pc();
    if (!pc) return std::nullopt;
    auto dialogs = pc->find("dialogs");
    if (dialogs == pc->end() || !dialogs->is_object()) return std::nullopt;
    auto file = dialogs->find("open_file");
    if (file == dialogs->end() || !file->is_string() || file->get<std::string>().empty()) return std::nullopt;
    return file->get<std::string>();
}

}  // namespace uxa::os
