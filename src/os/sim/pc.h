// The simulated PC: a folder with pc.json and the files of its volumes.
// Used by the simulated half of the OS seam and by uxa-sim.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace uxa::sim {

// The PC's folder, from UXA_SIM; nothing when unset.
std::optional<std::string> pc_dir();
std::string pc_file(std::string_view dir);

// Maps a Windows path onto the PC's folder:
//   C:\a\b               -> <pc>/drives/C/a/b
//   \\?\Volume{guid}\a   -> <pc>/volumes/<guid>/a
//   \\server\share\a   -> <pc>/unc/server/share/a
// Components match case-insensitively, as on Windows. A path that is already
// a host path (starting with '/') keeps its place, with backslashes read as '/'.
std::string host_path(std::string_view windows_path);

std::expected<Json, std::string> load_pc();
std::expected<Json, std::string> load_pc(std::string_view dir);

using Change = std::function<std::expected<void, std::string>(Json& pc)>;
// Applies change to pc.json under the PC's lock and writes it back atomically.
// Each successful change counts; when the count reaches faults.crash_after the
// process dies right after writing (a crash point).
std::expected<void, std::string> update_pc(const Change& change);
std::expected<void, std::string> update_pc(std::string_view dir, const Change& change);

// In a stand-in tool, a crash point also kills the program that ran the tool,
// as a power cut would: the change is on disk, the caller never hears back.
void crash_takes_parent();
// A process that never dies at a crash point (a test that plays Setup's window
// beside a worker it kills).
void never_crash_here();
// Ends never_crash_here: the next test in the same process may be killed again.
void crash_here_again();

// One file copied ("copied") or moved by the folder manager ("moved"): noted in
// pc.sent.jsonl, and the process dies when faults.<kind>_crash_after equals
// the number of such files this process has handled.
void file_point(std::string_view kind, std::string_view path);
// A test playing Setup's window, which never dies itself: at such a point it
// runs instead (the count starts again from here); an exception it throws
// stops the folder manager's work there.
void at_file_point(std::function<void()> instead);

// Appends the command line of a process the program starts (a tool, or itself
// elevated) to "pc.command-lines.jsonl" in the PC's folder, one JSON object a line:
// what Windows would keep in its process records, for the tests to search.
void record_command_line(std::string_view program, std::string_view line);

// The last part of a path in lower case, as fault names name files and folders.
std::string leaf_name(std::string_view path);

// The text with which the operation is set to fail (faults.fail[operation]).
std::optional<std::string> fault(const Json& pc, std::string_view operation);
std::optional<std::string> fault(std::string_view operation);

}  // namespace uxa::sim
