#include "os/stay_awake.h"

#include <windows.h>

namespace uxa::os {

void keep_system_awake(bool on) {
    // ES_CONTINUOUS keeps the state until it is changed again; without
    // ES_DISPLAY_REQUIRED the screen may still go dark.
    SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

}  // namespace uxa::os
