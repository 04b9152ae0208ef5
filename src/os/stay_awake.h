// Keeping the PC from sleeping while Setup changes it: a sleep in the middle
// of a shrink or of the image write is a common way for such work to fail.
#pragma once

namespace uxa::os {

// Asks Windows to keep the system running (the display may still sleep) for
// as long as the calling thread holds the request; false lets it sleep again.
void keep_system_awake(bool on);

}  // namespace uxa::os
