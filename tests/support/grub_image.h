// GRUB EFI images for tests: a small PE file with GRUB's "mods" section (a
// FAT memdisk made by Debian's dosfstools and mtools holding the start-up
// script, the embedded config and the prefix), and Debian's signed GRUB.
#pragma once

#include <string>

namespace uxa::test {

// Debian's signed GRUB, where grub-efi-amd64-signed is installed.
inline constexpr const char* kSignedGrub = "/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed";

// The bytes of a GRUB-like EFI image; made once per pair and kept. Without a
// script, the one Debian's signed GRUB carries (known_grub_script()).
std::string grub_efi(const std::string& prefix, const std::string& script);
std::string grub_efi(const std::string& prefix);

}  // namespace uxa::test
