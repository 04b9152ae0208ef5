// Whether this build runs against the simulated PC (a test instrument) or on Windows.
#pragma once

namespace uxa::os {

// True only in the simulated PC's build: what its tests may ask of an elevated
// run that a real one refuses (the worker moving the person's folders itself).
bool simulated_pc();

}  // namespace uxa::os
