// The program's modes, tried in a fixed order; each ends with its exit code.
#pragma once

#include <optional>
#include <string>

#include "app/args.h"
#include "image/release.h"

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

// The window's options, or nothing when --release names a file that can't be read as a Release.
std::optional<WindowOptions> window_options(const Args& args);

// Picks the mode from the arguments, runs it and returns the process's exit code.
int run_program(const Args& args);

}  // namespace uxa
