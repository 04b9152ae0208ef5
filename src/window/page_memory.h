// What the page has been told about the PC, kept so that a page loaded again
// (a reload, another tab) catches up at once instead of waiting for the next look.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "util/json.h"

namespace uxa {

class PageMemory {
public:
    // Keeps the message when it describes the PC (the latest of its kind and id).
    void keep(const Json& message);
    // The kept messages, in the order they were posted.
    std::vector<Json> messages() const;

private:
    mutable std::mutex lock_;
    std::uint64_t next_ = 0;
    std::map<std::string, std::pair<std::uint64_t, Json>> kept_;
};

// The window's one memory: everything post_to_page sends goes through it.
PageMemory& page_memory();

}  // namespace uxa
