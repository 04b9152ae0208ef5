// The setup window: its start, and the one path by which messages reach the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/release.h"
#include "util/json.h"

namespace uxa {

// What the setup window receives from the command line.
struct WindowOptions {
    Release release;
    std::optional<std::string> image;
    std::optional<std::string> test_letter;
    std::optional<std::string> self_test;
    std::optional<std::uint32_t> test_disk;
    bool dry_run = false;
};

// The window mode: shows the page until the person closes it.
int run_window(const WindowOptions& options);

// Any thread: records the message in a self-test, then queues it for the page.
// Keys go out in ascending byte order. Dropped once the window has closed.
void post_to_page(const Json& message);

}  // namespace uxa
