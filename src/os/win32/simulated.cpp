#include "os/simulated.h"

namespace uxa::os {

bool simulated_pc() { return false; }

}  // namespace uxa::os
