// GRUB EFI images for tests: a small PE file with GRUB's "mods" section (a
// FAT memdisk made by Debian's dosfstools and mtools holding the start-up
// script, the embedded config and the prefix), and Debian's signed GRUB.
#pragma once

#include <string>

namespace uxa::test {

// The start-up script Debian's and Ubuntu's signed GRUB carry.
extern const char* const kGrubStartScript;
// Debian's signed GRUB, where grub-efi-amd64-signed is installed.
inline constexpr const char* kSignedGrub = "/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed";

// The bytes of a GRUB-like EFI image; made once per pair and kept.
std::string grub_efi(const std::string& prefix, const std::string& script = kGrubStartScript);

}  // namespace uxa::test
