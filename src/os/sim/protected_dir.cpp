// pc.json's "protected_folders" lists the folders whose access list Setup set:
//   {"C:\\ProgramData\\Uxa": {"owner": "Administrators", "access": ["Administrators", "SYSTEM"]}}
// A folder there that is not listed was made by someone else.
#include "os/protected_dir.h"

#include <filesystem>

#include "os/env.h"
#include "os/files.h"
#include "os/sim/pc.h"

namespace uxa::os {

namespace {

bool listed(const Json& pc, const std::string& path) {
    const Json& folders = pc.contains("protected_folders") ? pc["protected_folders"] : Json();
    return folders.is_object() && folders.contains(path);
}

std::expected<void, std::string> protect(const std::string& path) {
    auto pc = sim::load_pc();
    if (!pc) return std::unexpected(pc.error());
    if (listed(*pc, path) && directory_exists(path)) return {};
    // Whatever someone else put there before it was taken over goes.
    std::error_code ec;
    std::filesystem::remove_all(sim::host_path(path), ec);
    if (ec) return std::unexpected(ec.message());
    if (auto made = create_directories(path); !made) return made;
    return sim::update_pc([&](Json& p) -> std::expected<void, std::string> {
        p["protected_folders"][path] = {{"owner", "Administrators"}, {"access", {"Administrators", "SYSTEM"}}};
        return {};
    });
}

}  // namespace

std::optional<std::string> trusted_state_dir() {
    auto root = env("ProgramData");
    auto pc = sim::load_pc();
    if (!root || !pc) return std::nullopt;
    std::string dir = *root;
    for (const char* level : {"Uxa", "Setup"}) {
        dir = join_path(dir, level);
        if (!listed(*pc, dir) || !directory_exists(dir)) return std::nullopt;
    }
    return dir;
}

std::expected<std::string, std::string> protected_state_dir() {
    auto root = env("ProgramData");
    if (!root) return std::unexpected(std::string("Windows didn't say where its ProgramData folder is."));
    std::string dir = *root;
    for (const char* level : {"Uxa", "Setup"}) {
        dir = join_path(dir, level);
        if (auto r = protect(dir); !r) return std::unexpected(r.error());
    }
    return dir;
}

}  // namespace uxa::os
