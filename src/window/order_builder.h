// The window's install-order builder: the person's choices plus what the
// window learned about the PC become one order, or one sentence of refusal.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/order.h"

namespace uxa {

// What the window knows when the page asks for the install.
struct OrderFacts {
    bool survey_ready = false;           // a survey is stored
    std::optional<ImagePlan> image;      // the verified image, when there is one
    bool dry_run = false;
    std::optional<std::uint32_t> test_disk;
    std::string windows_letter;
    std::string state_dir;
    std::vector<FolderPlan> folders;     // the measured folders (mode unset)
    std::set<std::string> shareable;     // ids of the folders that may go to Shared (not OneDrive, not network)
    std::vector<Profile> profiles;       // the browser profiles found
    Region region;
    Look look;                           // Windows' look, used when the person brings it
    Source source;
};

// Refusals in this order: no survey, no image, the account's rules, then a
// folder mode the page would not offer (so the order is the plan the person
// saw). The password goes into the order only as its hash.
std::expected<Plan, std::string> build_order(const InstallArgs& args, const OrderFacts& facts);

}  // namespace uxa
