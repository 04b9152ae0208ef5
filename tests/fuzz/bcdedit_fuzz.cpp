// libFuzzer target for the readers of bcdedit's listings: any text gives a
// path, an order or nothing, and what they give comes from the text itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "startup/boot_entries.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto path = uxa::loader_path_of(text)) {
        if (path->empty() || path->front() != '\\' || !uxa::iends_with_ascii(*path, ".efi")) __builtin_trap();
        if (text.find(*path) == std::string_view::npos) __builtin_trap();
    }
    auto order = uxa::display_order_of(text);
    for (const auto& id : order)
        if (id.size() < 2 || id.front() != '{' || id.back() != '}' || text.find(id) == std::string_view::npos) __builtin_trap();
    if (auto guid = uxa::first_guid(text); guid && (guid->size() != 38 || text.find(*guid) == std::string_view::npos))
        __builtin_trap();
    if (auto placed = uxa::order_after_windows(order, "{new}")) {
        if (placed->size() != order.size() + 1) __builtin_trap();
        bool after = false;
        for (std::size_t i = 1; i < placed->size(); ++i)
            after = after || ((*placed)[i] == "{new}" && uxa::is_windows_boot_manager((*placed)[i - 1]));
        if (!after) __builtin_trap();
    }
    return 0;
}
