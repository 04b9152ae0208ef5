// The install order: everything the person chose and the window learned,
// handed to the worker as one JSON argument. The worker knows nothing else.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/account.h"
#include "records/folder_plan.h"
#include "records/profile.h"
#include "records/region.h"
#include "records/source.h"
#include "util/json.h"
#include "version.h"

namespace uxa {

inline constexpr std::uint64_t kOrderVersion = 2;
inline constexpr const char* kSetupVersion = UXA_VERSION;

// The page's `install` command.
struct InstallArgs {
    std::uint64_t uxa_size = 0;
    std::uint64_t shared_grow = 0;
    std::vector<Choice> folders;
    bool look = false;
    std::string realname;
    std::string username;
    std::string hostname;
    std::string password;
    std::vector<std::string> browsers;
    std::vector<std::string> browser_kinds;
    bool wifi = false;
    std::string startup;
    bool startup_choice = false;

    static InstallArgs read(const Fields& f);
};

struct ImagePlan {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;

    static ImagePlan read(const Fields& f);
    Json write() const;
    bool operator==(const ImagePlan&) const = default;
};

struct Plan {
    std::uint64_t version = kOrderVersion;
    bool dry_run = false;
    std::optional<std::uint32_t> test_disk;
    std::string windows_letter;
    std::string state_dir;
    std::uint64_t uxa_size = 0;
    std::uint64_t shared_grow = 0;
    bool move_here = false;
    ImagePlan image;
    std::vector<FolderPlan> folders;
    Look look;
    Region region;
    Account account;
    std::string password_hash;
    bool wifi = false;
    BrowserPlan browsers;
    Source source;
    std::string setup_version = kSetupVersion;
    std::optional<std::string> startup;
    std::optional<bool> startup_choice;

    static Plan read(const Fields& f);
    Json write() const;
    bool operator==(const Plan&) const = default;
};

// Compact JSON, keys in field order.
std::string write_order(const Plan& plan);
std::expected<Plan, std::string> read_order(std::string_view text);
// "--worker" or "--retry" and the order as one always-quoted argument.
std::string order_command_line(std::string_view mode_switch, const Plan& plan);

// plan.json in the state directory: the order saved across a restart of Windows.
std::string plan_path(std::string_view state_dir);
[[nodiscard]] std::expected<void, std::string> save_plan(const Plan& plan);
std::optional<Plan> load_plan(std::string_view state_dir);

}  // namespace uxa
