// What a signed GRUB does first, read from its EFI image: the prefix it was
// built with and the start-up script in its memdisk. GRUB keeps both in the PE
// section "mods": a "mimg" header, then objects (modules, the memdisk, the
// embedded config, the prefix). Safe on any bytes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace uxa {

struct GrubStart {
    std::string prefix;  // "/EFI/debian"; empty when the image has none
    std::string script;  // the memdisk's /grub.cfg; empty when there is none
    bool operator==(const GrubStart&) const = default;
};

// The error says why the bytes aren't a GRUB EFI image of this form.
std::expected<GrubStart, std::string> read_grub_start(std::string_view efi);

}  // namespace uxa
