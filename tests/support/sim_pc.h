// A simulated PC for one test: made by the real uxa-sim in a temporary
// folder, with this process's environment pointed at it as Windows would.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace uxa::test {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

class SimPc {
public:
    explicit SimPc(const std::string& preset = "roomy-laptop");
    ~SimPc();
    SimPc(const SimPc&) = delete;
    SimPc& operator=(const SimPc&) = delete;

    const std::string& dir() const { return dir_; }
    Json load() const;
    void edit(const std::function<void(Json&)>& change) const;
    // The host path of a Windows path on this PC.
    std::string host(std::string_view windows_path) const;
    // Writes a file on the PC (parents created).
    void put_file(std::string_view windows_path, std::string_view bytes) const;
    // Empties a folder (a new PC's folders hold a few files of the person's).
    void empty_folder(std::string_view windows_path) const;
    std::string state_dir() const;  // %LOCALAPPDATA%\Uxa\Setup, created
    // What the program sent to the stand-ins, in order: {"script", "text",
    // "values"} for each PowerShell script, {"tool", "args"} for each console tool.
    std::vector<Json> sent() const;
    // The names of the scripts sent (unknown ones as "?").
    std::vector<std::string> scripts_sent() const;

private:
    std::string dir_;
};

// Runs a program (uxa-setup by default) with the arguments, on the current simulated PC.
RunResult run_program(const std::vector<std::string>& args, const std::string& program = "");
// The process id of the program run_program is waiting for, 0 when none.
int running_program();
std::string setup_binary();
std::string sim_binary();
std::string source_dir();
std::string make_temp_dir();
void remove_tree(const std::string& path);

}  // namespace uxa::test
