// The new system's account as the order and the transfer record carry it.
#pragma once

#include <optional>
#include <string>

#include "util/json.h"

namespace uxa {

struct Account {
    std::string realname;
    std::string username;
    std::string hostname;
    std::optional<std::string> picture;  // the key is left out when there is none

    static Account read(const Fields& f);
    Json write() const;
    bool operator==(const Account&) const = default;
};

}  // namespace uxa
