/*
 * Reports whether a drive letter's root, such as "D:\", is a fixed or removable drive.
 */
#include "os/drive_kind.h"

#include <windows.h>

namespace uxa::os {

bool fixed_or_removable_drive(char letter) {
    wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    UINT type = GetDriveTypeW(root);
    return type == DRIVE_FIXED || type == DRIVE_REMOVABLE;
}

}  // namespace uxa::os
