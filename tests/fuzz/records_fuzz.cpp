// libFuzzer target for the JSON records that cross a process boundary: any
// text is a record or a clear error, never a fault; a record read is written
// and read back equal.
#include <cstdint>
#include <string>
#include <string_view>

#include "records/journal.h"
#include "records/order.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto plan = uxa::read_order(text)) {
        auto again = uxa::read_order(uxa::write_order(*plan));
        if (!again || !(*again == *plan)) __builtin_trap();
    }
    if (auto journal = uxa::read_record<uxa::Journal>(text)) {
        auto again = uxa::read_record<uxa::Journal>(uxa::journal_text(*journal));
        if (!again || !(*again == *journal)) __builtin_trap();
    }
    return 0;
}
