// Modes whose work has not been built yet. Each definition leaves this file
// when its module provides the real one.
#include "app/handlers.h"
#include "os/process.h"

namespace uxa {

int not_built(const std::string& what) {
    os::write_stdout("Uxa Setup: " + what + " is not built yet.\n");
    return 1;
}

void forget_test_folder() {}
std::string test_move(const std::string&, std::optional<std::uint32_t>) { return "The folder move is not built yet.\n"; }
std::string test_move_back() { return "The folder move back is not built yet.\n"; }

}  // namespace uxa
