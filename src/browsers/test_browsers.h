// The --test-browsers mode: the browsers' export run on this PC, for tests.
#pragma once

#include <string>

namespace uxa {

// The report: every profile found, counted and exported under folder.
std::string test_browsers(const std::string& folder, bool keep);

}  // namespace uxa
