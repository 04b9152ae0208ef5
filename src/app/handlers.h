// The work behind each mode, each built in the module it belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/modes.h"

namespace uxa {

int run_worker_mode(const std::string& order_json);
int run_undo_mode(const std::string& state_dir);
int run_retry_mode(const std::string& order_json);
int run_startup_mode(const std::string& first, const std::string& state_dir, bool dry_run);
std::string test_handover(const std::string& store_copy);
std::string test_firmware(const std::string& value);
void forget_test_folder();
std::string test_move(const std::string& folder, std::optional<std::uint32_t> redirect_flags);
std::string test_move_back();
std::string test_browsers(const std::string& value, bool keep);
int run_window(const WindowOptions& options);

}  // namespace uxa
