#include "answers/answers.h"
#include "transfer/personal.h"
#include "util/text.h"

namespace uxa {

Keyboard linux_keyboard(std::string_view layout_id) {
    std::string id(layout_id);
    for (char& c : id)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const auto& row : keyboard_table())
        if (row.id == id) return {std::string(row.layout), std::string(row.variant)};
    // A variant of a known language (00010407 is a German layout): its language's plain layout.
    if (id.size() == 8)
        for (const auto& row : keyboard_table())
            if (row.id.starts_with("0000") && row.id.substr(4) == std::string_view(id).substr(4))
                return {std::string(row.layout), ""};
    return {"us", ""};
}

}  // namespace uxa
