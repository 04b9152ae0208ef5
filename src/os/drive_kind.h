// Whether a drive letter is a fixed or removable drive (not a network share,
// an optical drive or a RAM disk), for the image search's drive roots.
#pragma once

namespace uxa::os {

bool fixed_or_removable_drive(char letter);

}  // namespace uxa::os
