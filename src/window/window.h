// The setup window: its start, and the one path by which messages reach the page.
#pragma once

#include "util/json.h"

namespace uxa {

// Any thread: records the message in a self-test, then queues it for the page.
// Keys go out in ascending byte order. Dropped once the window has closed.
void post_to_page(const Json& message);

}  // namespace uxa
