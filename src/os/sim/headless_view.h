// The self-test's window on the simulated PC: Debian's Chromium, headless, shows
// the page at the window's size, and the DevTools protocol (over a pipe, never a
// port) takes each picture.
#pragma once

#include <expected>
#include <string>

namespace uxa::sim {

// Starts Chromium on the address with a 920 × 640 view; the profile lives in
// `profile_dir`. The error says why no view could be had.
std::expected<void, std::string> start_headless_view(const std::string& url, const std::string& profile_dir);

// Writes a PNG of the view into the file (a host path).
std::expected<void, std::string> capture_view(const std::string& png_path);

// Closes Chromium and waits for it (a few seconds at most), so that it never
// outlives the window or writes into its profile after the window has gone.
void stop_headless_view();

}  // namespace uxa::sim
