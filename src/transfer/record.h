// The transfer record ("setup.json") and the installer's answers
// ("autoinstall.yaml") that the settings step leaves on the Shared drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/account.h"
#include "records/region.h"
#include "records/source.h"
#include "util/json.h"

namespace uxa {

// One folder brought over: moved onto Shared ("share") or copied ("copy").
struct Brought {
    std::string id;
    std::string name;
    std::string windows_path;
    std::string mode;
    std::string path;  // relative to the Shared root, "/" separated
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t online_only = 0;
    std::uint64_t unreadable = 0;

    static Brought read(const Fields& f);
    Json write() const;
    bool operator==(const Brought&) const = default;
};

// GPT unique partition GUIDs, lower case, without braces.
struct PartitionGuids {
    std::string esp;
    std::string windows;  // empty when Setup doesn't know it
    std::string uxa;
    std::string setup;
    std::string shared;

    Json write() const;
};

struct Transfer {
    std::string created;  // "2026-12-13T06:30:00Z"
    std::string setup_version;
    Source source;
    PartitionGuids partitions;
    Account account;
    Region region;
    bool dark = false;
    std::optional<std::string> accent;
    std::optional<std::string> wallpaper;  // path of the copy on Shared
    std::vector<Brought> folders;
    std::optional<std::string> wifi;
    Json browsers = Json::array();
    std::optional<std::string> startup;  // written only when "uxa" or "windows"
    std::optional<bool> startup_choice;
};

inline constexpr std::uint64_t kTransferVersion = 2;

// The text of setup.json: two-space indent, no line break after the last brace.
std::string render_transfer(const Transfer& t);
// The text of autoinstall.yaml (JSON, which YAML reads too), keys in byte order.
std::string render_autoinstall(const Region& region, const Account& account, std::string_view password_hash);
// "jpg", "png" or "bmp" for a wallpaper's bytes; nothing for anything else.
std::optional<std::string> image_kind(std::string_view bytes);

}  // namespace uxa
