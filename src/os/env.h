// Environment variables and the program's own command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uxa::os {

// Unset or empty variables give nothing.
std::optional<std::string> env(std::string_view name);

// Windows' own folder ("C:\Windows") and drive ("C:"), asked of the system,
// never read from the environment, which whoever starts a program may set.
// The simulated PC gives its own (pc.json's environment).
std::string windows_folder();
std::string system_drive();
// Tests only: Windows' tools are taken from this folder of stand-ins (empty: the system's again).
void use_windows_folder_for_tests(std::string_view folder);
// The folder set above, which windows_folder() gives while it is set.
const std::optional<std::string>& windows_folder_for_tests();

// The first thing the program does: DLLs are looked for in System32 only, and
// the environment every child inherits gets SystemRoot, windir and SystemDrive
// from the system and PowerShell's module path set to the system's module
// folder only, so no tool or module is found where the person can write.
void trust_only_system_folders();

// The process's arguments; on Windows the wide command line split by the
// Windows rules (argv is passed through elsewhere, where it is already split).
std::vector<std::string> command_line(int argc, char** argv);

// The full path of the running executable (a Windows path).
std::string own_executable();

}  // namespace uxa::os
