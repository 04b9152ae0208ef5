// Windows keeps registry writes, renames, deletes and the bytes of copies in
// its caches for seconds; a power cut loses them. Before the journal records a
// change as undone, or the PC is armed to start the installer, what Setup
// changed reaches the disk: the registry hives it changes (the system's, the
// person's, the boot store, where bcdedit's changes wait) and the volumes named.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace uxa {

[[nodiscard]] std::expected<void, std::string> settle(const std::vector<std::string>& volumes);

}  // namespace uxa
