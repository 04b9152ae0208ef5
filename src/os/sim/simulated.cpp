#include "os/simulated.h"

namespace uxa::os {

bool simulated_pc() { return true; }

}  // namespace uxa::os
