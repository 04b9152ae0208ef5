// Where the test known folder lives before it is moved, and what it holds:
// the survey lists it in test mode, the test switches move it.
#pragma once

#include <optional>
#include <string>

namespace uxa {

// %LOCALAPPDATA%\UxaSetupTest\Music; nothing without LOCALAPPDATA.
std::optional<std::string> test_folder_home();
// Gives the test folder something to move: Albums\track.txt and notes.txt,
// unless Albums is there already.
void seed_test_folder(const std::string& path);

}  // namespace uxa
