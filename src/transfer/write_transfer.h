// The settings step's writing: the look, the Wi-Fi networks, the installer's
// answers and the transfer record, into ".uxa-setup" on the Shared drive.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/moved.h"
#include "records/order.h"
#include "transfer/record.h"
#include "util/json.h"

namespace uxa {

struct TransferInputs {
    const Plan& order;
    std::string shared_root;  // "S:\"
    PartitionGuids partitions;
    const std::vector<Moved>& moved;    // the journal's, in its order
    const std::vector<Brought>& copied; // the files step's
    const Json& browsers;               // the browser step's Browser records
};

// Nothing, or the sentence that fails the step; a missing wallpaper, picture or
// Wi-Fi list is left out without a word.
std::expected<void, std::string> write_transfer(const TransferInputs& in);

// The folders the record lists: the moved ones the order knows, then the copied ones.
std::vector<Brought> brought_folders(const Plan& order, std::string_view shared_root, const std::vector<Moved>& moved,
                                     const std::vector<Brought>& copied);

}  // namespace uxa
