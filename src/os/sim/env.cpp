/*
 * Answers environment questions on the simulated PC. env() reads the process environment, while
 * the Windows folder and system drive come from pc.json's "environment" object, with C:\Windows
 * and C: as defaults. The running executable's path comes from /proc.
 */
#include "os/env.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "os/sim/pc.h"

namespace uxa::os {

std::optional<std::string> env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    // An empty value counts the same as an unset one.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

namespace {

// The PC's own value, from pc.json, not the process's environment.
std::string machine_value(const char* name, const char* otherwise) {
    auto pc = sim::load_pc();
    // The default is used when pc.json is missing, has no "environment" object, or holds a
    // missing, non-string or empty value.
    if (!pc || !pc->contains("environment") || !(*pc)["environment"].is_object()) return otherwise;
    const Json& v = (*pc)["environment"].value(name, Json());
    return v.is_string() && !v.get<std::string>().empty() ? v.get<std::string>() : otherwise;
}

}  // namespace

std::string windows_folder() {
    // A value set for tests comes before pc.json.
    if (const auto& t = windows_folder_for_tests()) return *t;
    return machine_value("SystemRoot", "C:\\Windows");
}

std::string system_drive() { return machine_value("SystemDrive", "C:"); }

void trust_only_system_folders() {
    // Without a simulated PC the process environment stays as it is. Otherwise these variables are
    // overwritten with the PC's own values.
    if (!sim::pc_dir()) return;
    ::setenv("SystemRoot", windows_folder().c_str(), 1);
    ::setenv("windir", windows_folder().c_str(), 1);
    ::setenv("SystemDrive", system_drive().c_str(), 1);
    ::setenv("PSModulePath", (windows_folder() + "\\System32\\WindowsPowerShell\\v1.0\\Modules").c_str(), 1);
}

// argv[0] is included.
std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

std::string own_executable() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // An empty string means readlink failed.
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace uxa::os
