// Uxa's three partitions (Uxa's own, the setup partition, Shared) and the
// Shared drive's letter, format and hidden folder.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "survey/disk.h"
#include "worker/context.h"

namespace uxa {

// Asks Windows for a partition at offset with size and GPT type; the new
// partition is in the journal's `created` as soon as Windows names it.
std::expected<PartInfo, std::string> create_partition(RunContext& ctx, std::uint64_t offset, std::uint64_t size,
                                                      std::string_view type);
// Formats Shared, gives it its letter; the letter, or a sentence.
std::expected<char, std::string> prepare_shared(RunContext& ctx, const PartInfo& shared);
// The first letter not in use (bit 0 of in_use is A:), in the order S..Z, D..R.
std::optional<char> free_shared_letter(std::uint32_t in_use);

}  // namespace uxa
