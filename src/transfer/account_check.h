// The rules for the new account's names and password, checked once more when
// the page asks for the install.
#pragma once

#include <optional>
#include <string>

#include "records/order.h"

namespace uxa {

// Nothing when every rule holds; otherwise the sentence of the first broken one
// (user name, then computer name, then password).
std::optional<std::string> check_account(const InstallArgs& args);

}  // namespace uxa
