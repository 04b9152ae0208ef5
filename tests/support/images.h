// Files and installer images made for tests: bytes in and out, and ISO
// images made by Debian's xorriso.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace uxa::test {

// Files by path ("casper/vmlinuz") and their bytes.
using Tree = std::map<std::string, std::string>;

// An installer-like tree: casper, the EFI loaders (a GRUB built like Debian's
// signed one, prefix /EFI/debian, so Setup writes its dispatcher), and a grub.cfg that names
// "uxa-setup.cfg" and "uxa_installed". big_bytes pads casper with a file of that size.
Tree installer_tree(std::size_t big_bytes = 0);

// Writes the tree and runs xorriso on it (Rock Ridge and Joliet names). The
// modification date is 2026-04-23 10:15:42.00 (GRUB's identifier
// "2026-04-23-10-15-42-00"); the creation date is the same unless one is given
// as 16 digits, as xorriso writes both alike by default. Returns the image's path inside dir.
std::string make_iso(const std::string& dir, const std::string& name, const Tree& tree,
                     const std::string& created = "");

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

}  // namespace uxa::test
