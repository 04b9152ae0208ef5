// The GRUB configuration texts Setup writes on the EFI partition: the image
// finder (\EFI\uxa\grub.cfg), Setup's configuration (\EFI\uxa\uxa-setup.cfg)
// and the door (\EFI\uxa-start\grub.cfg).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace uxa {

// \EFI\uxa\grub.cfg: finds the setup partition by the image's ISO 9660
// identifier (when it has one that grub_word takes) and runs its menu. When nothing is found, or
// the menu ends, it starts Windows (exits to the firmware with BitLocker on),
// unless the door sourced it: the door goes on by itself.
std::string image_finder_cfg(const std::optional<std::string>& identifier, bool bitlocker);
// text as one GRUB word, in single quotes: nothing for text that GRUB could
// not be given that way (a quote, a control character, a byte beyond ASCII).
std::optional<std::string> grub_word(std::string_view text);
// The identifier an earlier finder searched for.
std::optional<std::string> finder_identifier(std::string_view finder);

// time: ISO 8601 UTC ("2026-12-11T22:50:00Z"). bitlocker: Windows' drive is
// protected, so the firmware, not GRUB, starts Windows. no_marker: the image
// doesn't write uxa_installed, so Uxa's loaders on the partition tell instead.
// transfer: the Shared partition's GUID, lower case, no braces.
std::string setup_cfg(std::string_view time, bool bitlocker, bool no_marker, std::string_view transfer);

// own_menu: the door also offers Uxa's own menu (the start-up choice "uxa").
std::string door_cfg(bool own_menu);

}  // namespace uxa
