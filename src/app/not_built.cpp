// Modes whose work has not been built yet. Each definition leaves this file
// when its module provides the real one.
#include "app/handlers.h"
#include "os/process.h"

namespace uxa {

int not_built(const std::string& what) {
    os::write_stdout("Uxa Setup: " + what + " is not built yet.\n");
    return 1;
}

}  // namespace uxa
