// The known-folder texts that both halves of the seam give.
#include <cstdio>

#include "os/known_folders.h"
#include "util/text.h"

namespace uxa::os {

// Maps each enumerator to its folder id; a value outside the enum falls through to an empty view.
std::string_view known_folder_guid(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::documents: return "{FDD39AD0-238F-46AF-ADB4-6C85480369C7}";
        case KnownFolder::desktop: return "{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}";
        case KnownFolder::pictures: return "{33E28130-4E1E-4676-835A-98395C3BC3BB}";
        case KnownFolder::music: return "{4BD8D571-6D19-48D3-BE97-422220080E43}";
        case KnownFolder::videos: return "{18989B1D-99B5-455B-841C-AB7C74E4DDFC}";
        case KnownFolder::downloads: return "{374DE290-123F-4565-9164-39C4925E467B}";
    }
    return {};
}

// Goes through the id, so both lookups share the one string overload.
std::optional<std::string> known_folder_path(KnownFolder folder) { return known_folder_path(known_folder_guid(folder)); }

std::string folder_manager_unavailable(std::string_view detail) {
    // Surrounding whitespace in detail is trimmed before it is placed in the sentence.
    return "Windows' folder manager isn't available (" + std::string(trim(detail)) + ")";
}

std::string redirect_error(std::string_view text, std::uint32_t code) {
    char hex[16];
    // %08X pads to eight upper-case digits, so code 5 ends the message "(0x00000005)"; sixteen
    // chars hold the eight digits and the NUL.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code));
    return std::string(trim(text)) + " (0x" + hex + ")";
}

}  // namespace uxa::os
