// uxa-sim: makes, shows and runs programs on simulated PCs; called by another
// name (powershell.exe, bcdedit.exe, ...) it stands in for that Windows tool.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
#include "folders_files.h"
#include "presets.h"
#include "restart.h"
#include "standin.h"
#include "util/text.h"

using namespace uxa;

namespace {

// Prints the commands to stderr and returns 2, the same code an unknown preset gets.
int usage() {
    std::cerr << "usage:\n"
                 "  uxa-sim new DIR [--preset NAME]   make a simulated PC (default preset: roomy-laptop)\n"
                 "  uxa-sim show DIR                  describe a simulated PC\n"
                 "  uxa-sim run DIR -- PROGRAM ARGS   run a program on a simulated PC\n"
                 "  uxa-sim restart DIR [--installer finishes|fails]\n"
                 "                                    restart a simulated PC through its firmware and EFI files\n"
                 "  uxa-sim cut DIR [--seed N]        cut the power: what was only cached is lost (or, with a\n"
                 "                                    seed, kept, lost or torn as the seed picks)\n"
                 "  uxa-sim presets                   list the presets\n";
    return 2;
}

// Creates each prefix that ends before a slash, then the full path, like mkdir -p; e.g. "a/b/c"
// tries "a", "a/b", "a/b/c". Folders that already exist are fine, and starting at index 1 keeps a
// leading slash from giving an empty path.
bool make_dirs(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            if (::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
    return true;
}

// Reads the running binary's path from /proc; on failure the result is empty.
std::string self_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Drops the colon to map a Windows path into the PC folder, e.g. "C:\Users\x" becomes dir +
// "/drives/C/Users/x"; expects a letter at position 0 and a colon at 1.
std::string drive_path(const std::string& dir, const std::string& windows_path) {
    std::string p = windows_path;
    replace_all(p, "\\", "/");
    return dir + "/drives/" + p.substr(0, 1) + p.substr(2);
}

// Builds the PC folder in a fixed order: folders, person files, EFI loaders, preset files, blocker
// files, tool links, and pc.json last. A build that stops early therefore leaves no pc.json, and
// the existence check below won't refuse a second try.
int cmd_new(const std::string& dir, const std::string& preset) {
    auto pc = sim::make_preset(preset);
    if (!pc) {
        std::cerr << "uxa-sim: no preset named " << preset << " (uxa-sim presets lists them)\n";
        return 2;
    }
    struct stat st;
    if (::stat(sim::pc_file(dir).c_str(), &st) == 0) {
        std::cerr << "uxa-sim: " << dir << " already holds a simulated PC\n";
        return 1;
    }
    const auto& envs = (*pc)["environment"];
    // The preset must give SystemRoot, USERPROFILE, LOCALAPPDATA and APPDATA as strings.
    std::string system32 = drive_path(dir, envs["SystemRoot"].get<std::string>() + "\\System32");
    std::string profile = drive_path(dir, envs["USERPROFILE"].get<std::string>());
    std::vector<std::string> folders = {system32 + "/WindowsPowerShell/v1.0", drive_path(dir, envs["LOCALAPPDATA"]),
                                        drive_path(dir, envs["APPDATA"])};
    for (const char* f : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"})
        folders.push_back(profile + "/" + f);
    // Known folders that a preset moved elsewhere (OneDrive, a network share) exist too.
    if (pc->contains("known_folders") && (*pc)["known_folders"].is_object())
        for (const auto& [id, path] : (*pc)["known_folders"].items()) {
            if (!path.is_string()) continue;
            std::string p = path.get<std::string>();
            // Drive paths go under drives/, and UNC paths like \\server\share go under
            // unc/server/share; any other form is skipped.
            if (p.size() >= 2 && p[1] == ':') folders.push_back(drive_path(dir, p));
            else if (p.starts_with("\\\\")) {
                replace_all(p, "\\", "/");
                folders.push_back(dir + "/unc/" + p.substr(2));
            }
        }
    for (const auto& f : folders)
        if (!make_dirs(f)) {
            std::cerr << "uxa-sim: can't create " << f << "\n";
            return 1;
        }
    sim::put_person_files(profile);
    // Windows' own loader on each EFI partition.
    for (const auto& disk : (*pc)["disks"])
        for (const auto& part : disk["partitions"])
            if (part.value("type", "") == "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}" && part.value("guid", "").size() == 38) {
                std::string g = to_lower_ascii(part["guid"].get<std::string>());
                std::string boot = dir + "/volumes/" + g.substr(1, g.size() - 2) + "/EFI/Microsoft/Boot";
                if (!make_dirs(boot)) return 1;
                std::ofstream(boot + "/bootmgfw.efi") << "Windows Boot Manager\n";
            }
    // Files the preset puts on the drives: {"C:\\path": "base64 bytes"}.
    if (pc->contains("files") && (*pc)["files"].is_object()) {
        for (const auto& [path, data] : (*pc)["files"].items()) {
            // A non-string or undecodable value, a path without a drive letter, or a folder that
            // can't be made ends the whole build with 1.
            auto bytes = data.is_string() ? base64_decode(data.get<std::string>()) : std::nullopt;
            std::string host = drive_path(dir, path);
            if (!bytes || path.size() < 3 || path[1] != ':' || !make_dirs(host.substr(0, host.rfind('/')))) {
                std::cerr << "uxa-sim: can't place " << path << "\n";
                return 1;
            }
            std::ofstream(host, std::ios::binary) << *bytes;
        }
        // The entries are dropped before pc.json is written, so the saved file does not carry
        // their bytes.
        pc->erase("files");
    }
    // The files that block a shrink (partition `blockers`) are on their drives.
    for (const auto& disk : (*pc)["disks"])
        for (const auto& part : disk["partitions"])
            for (const auto& b : part.value("blockers", Json::array())) {
                std::string path = b.value("path", "");
                std::string lower = to_lower_ascii(path);
                // The MFT and anything inside System Volume Information get no host file; every
                // other blocker becomes an empty file.
                if (path.size() < 3 || path[1] != ':' || lower.ends_with("\\$mft") ||
                    lower.find("\\system volume information\\") != std::string::npos)
                    continue;
                std::ofstream(drive_path(dir, path)) << "";
            }
    // The stand-ins are the one uxa-sim binary under Windows' names.
    std::string self = self_path();
    // powershell.exe and each registered tool become symlinks to this binary, which main tells
    // apart by argv[0]; a link that already exists counts as made.
    std::vector<std::string> links = {system32 + "/WindowsPowerShell/v1.0/powershell.exe"};
    for (const auto& t : sim::registered_tools()) links.push_back(system32 + "/" + t);
    for (const auto& l : links)
        if (::symlink(self.c_str(), l.c_str()) != 0 && errno != EEXIST) {
            std::cerr << "uxa-sim: can't link " << l << "\n";
            return 1;
        }
    FILE* f = std::fopen(sim::pc_file(dir).c_str(), "w");
    if (!f) return 1;
    // pc.json is written with two-space indentation, and its presence is what marks the folder as
    // holding a PC.
    std::string text = pc->dump(2) + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::cout << "A simulated PC (" << preset << ") is in " << dir << "\n";
    return 0;
}

// Converts bytes to GiB with one decimal, e.g. 68719476736 gives "64.0 GB".
std::string gib(std::uint64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / (1ull << 30));
    return buf;
}

// Reading a pc.json edited by hand: a member of the wrong type shows as unknown.
const Json& member(const Json& v, const char* key) {
    static const Json none;
    if (!v.is_object()) return none;
    auto it = v.find(key);
    return it == v.end() ? none : *it;
}
// A non-string value prints as the fallback: "?" by default, or "" where the caller wants an
// absent field skipped.
std::string text(const Json& v, const char* otherwise = "?") { return v.is_string() ? v.get<std::string>() : otherwise; }
std::uint64_t count(const Json& v) { return v.is_number_unsigned() ? v.get<std::uint64_t>() : 0; }
const Json& list(const Json& v) {
    static const Json empty = Json::array();
    return v.is_array() ? v : empty;
}

int cmd_show(const std::string& dir) {
    auto pc = sim::load_pc(dir);
    if (!pc) {
        std::cerr << "uxa-sim: " << pc.error() << "\n";
        return 1;
    }
    const Json& p = *pc;
    const Json& firmware = member(p, "firmware");
    std::cout << "Simulated PC in " << dir << "\n";
    std::cout << "  firmware: " << text(member(firmware, "type"))
              << (member(firmware, "secure_boot") == true ? ", Secure Boot on" : "") << "\n";
    std::cout << "  memory: " << gib(count(member(p, "memory"))) << "\n";
    const Json& env = member(p, "environment");
    std::cout << "  user: " << text(member(env, "USERNAME")) << " on " << text(member(env, "COMPUTERNAME")) << "\n";
    std::cout << "  boots: " << count(member(member(p, "boot"), "count")) << ", changes made: " << count(member(p, "changes"))
              << "\n";
    for (const auto& d : list(member(p, "disks"))) {
        std::cout << "  disk " << count(member(d, "number")) << ": " << text(member(d, "model")) << ", "
                  << text(member(d, "bus")) << ", " << text(member(d, "style")) << ", " << gib(count(member(d, "size")))
                  << "\n";
        for (const auto& part : list(member(d, "partitions"))) {
            std::cout << "    " << gib(count(member(part, "size"))) << " at " << gib(count(member(part, "offset")));
            if (auto letter = text(member(part, "letter"), ""); !letter.empty()) std::cout << "  " << letter << ":";
            if (auto label = text(member(part, "label"), ""); !label.empty()) std::cout << "  " << label;
            if (auto fs = text(member(part, "file_system"), ""); !fs.empty()) std::cout << "  " << fs;
            std::cout << "\n";
        }
    }
    const Json& faults = member(p, "faults");
    const Json& fail = member(faults, "fail");
    // Faults print only when fail has entries, elevation is refused or crash_after is set; other
    // fault members alone show nothing.
    if ((fail.is_object() && !fail.empty()) || member(faults, "elevation_refused") == true ||
        !member(faults, "crash_after").is_null())
        std::cout << "  faults: " << dump_compact(faults) << "\n";
    return 0;
}

// Copies each string entry of environment into the process, points UXA_SIM at the folder's
// absolute path, then replaces the process with the command; reaching the end means exec failed,
// reported as 127.
int cmd_run(const std::string& dir, std::vector<std::string> command) {
    auto pc = sim::load_pc(dir);
    if (!pc) {
        std::cerr << "uxa-sim: " << pc.error() << "\n";
        return 1;
    }
    char real[4096];
    // UXA_SIM gets an absolute path so it resolves the same from any working directory the program
    // uses.
    if (!::realpath(dir.c_str(), real)) return 1;
    const Json& env = member(*pc, "environment");
    if (env.is_object())
        for (auto it = env.begin(); it != env.end(); ++it)
            if (it->is_string()) ::setenv(it.key().c_str(), it->get<std::string>().c_str(), 1);
    ::setenv("UXA_SIM", real, 1);
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    return 127;
}

}  // namespace

// Dispatch starts from argv[0]: under any name but uxa-sim the binary acts as that Windows tool,
// with powershell.exe matched without regard to case and handled on its own.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string name = argv[0];
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    if (name != "uxa-sim") {
        sim::crash_takes_parent();
        if (iequals_ascii(name, "powershell.exe")) return sim::run_powershell_standin(args);
        return sim::run_tool_standin(name, args);
    }
    if (args.empty()) return usage();
    const std::string& cmd = args[0];
    if (cmd == "presets") {
        for (const auto& [n, d] : sim::preset_list()) std::cout << n << "  " << d << "\n";
        return 0;
    }
    // An empty DIR would put the PC's files at the host's root.
    if (args.size() < 2 || args[1].empty()) return usage();
    if (cmd == "new") {
        std::string preset = "roomy-laptop";
        // Option loops stop one short of the end, so a flag always has a value; the last
        // occurrence wins and a trailing flag with no value is ignored.
        for (std::size_t i = 2; i + 1 < args.size(); ++i)
            if (args[i] == "--preset") preset = args[i + 1];
        return cmd_new(args[1], preset);
    }
    if (cmd == "show") return cmd_show(args[1]);
    // --installer accepts only finishes or fails; any other word is a usage error before the PC is
    // touched.
    if (cmd == "restart") {
        std::string installer = "finishes";
        for (std::size_t i = 2; i + 1 < args.size(); ++i)
            if (args[i] == "--installer") installer = args[i + 1];
        if (installer != "finishes" && installer != "fails") return usage();
        return sim::restart_pc(args[1], installer);
    }
    if (cmd == "cut") {
        std::optional<std::uint64_t> seed;
        for (std::size_t i = 2; i + 1 < args.size(); ++i)
            if (args[i] == "--seed") {
                char* end = nullptr;
                seed = std::strtoull(args[i + 1].c_str(), &end, 10);
                // An empty or partly numeric seed, e.g. "12x", is a usage error.
                if (args[i + 1].empty() || *end) return usage();
            }
        for (const auto& line : sim::power_cut(args[1], seed)) std::cout << line << "\n";
        return 0;
    }
    // run needs DIR, the "--" separator and at least a program name; everything after "--" becomes
    // the program's argv.
    if (cmd == "run" && args.size() >= 4 && args[2] == "--") return cmd_run(args[1], {args.begin() + 3, args.end()});
    return usage();
}
