#include "os/sim/pc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>

#include "os/names.h"
#include "os/sim/write_cache.h"
#include "util/text.h"

namespace uxa::sim {

namespace {

constexpr int kCrashExitCode = 70;
bool g_crash_takes_parent = false;
bool g_never_crash = false;
std::function<void()> g_instead;
std::map<std::string, std::uint64_t, std::less<>> g_handled;  // file points of each kind, in this process

// Names Windows keeps for devices, in any case, with or without an extension.
bool reserved_name(std::string_view name) {
    std::string stem = os::name_key(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (stem == device) return true;
    // COM1..COM9 and LPT1..LPT9, and the superscript digits ¹²³ Windows counts too.
    if (stem.size() < 4 || (!stem.starts_with("COM") && !stem.starts_with("LPT"))) return false;
    std::string_view digit = std::string_view(stem).substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00b9" || digit == "\u00b2" ||
           digit == "\u00b3";
}

// What Windows would refuse in a name (nothing when it takes it): the host
// then gets a path that every call fails on, and nothing is made.
std::optional<std::string> refused_component(const std::string& base, const std::string& part) {
    if (utf8_to_utf16(part).size() > os::kMaxNameUnits) return base + "/" + std::string(300, '~');  // too long
    if (reserved_name(part)) return "/dev/null/" + part;
    return std::nullopt;
}

// The one entry of dir that is name for Windows (its own upper-case table),
// whatever its case; an exact match never hides a case variant beside it:
// two entries that are one name for Windows make the name unusable.
std::optional<std::string> match_entry(const std::string& dir, const std::string& name, bool& ambiguous) {
    ambiguous = false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    const std::string key = os::name_key(name);
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (os::name_key(e->d_name) != key) continue;
        if (found) ambiguous = true;
        found = e->d_name;
    }
    ::closedir(d);
    return found;
}

std::string join_components(std::string base, std::string_view rest) {
    for (const auto& part : split(rest, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            base += "/..";
            continue;
        }
        if (auto refused = refused_component(base, part)) return *refused;
        bool ambiguous = false;
        auto m = match_entry(base, part, ambiguous);
        if (ambiguous) return "/dev/null/" + part;
        base += "/" + (m ? *m : part);
    }
    return base;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::optional<std::string> pc_dir() {
    const char* v = std::getenv("UXA_SIM");
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::string pc_file(std::string_view dir) { return std::string(dir) + "/pc.json"; }

std::string host_path(std::string_view windows_path) {
    std::string p(windows_path);
    if (p.starts_with("/")) {
        // A host folder given on the command line, perhaps joined with Windows separators.
        replace_all(p, "\\", "/");
        return p;
    }
    auto dir = pc_dir();
    if (!dir) return p;
    replace_all(p, "\\", "/");
    if (p.starts_with("//?/") || p.starts_with("//./")) p = p.substr(4);
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0]))));
        return join_components(*dir + "/drives/" + letter, p.substr(2));
    }
    if (p.size() >= 7 && iequals_ascii(p.substr(0, 7), "Volume{")) {
        auto close = p.find('}');
        if (close != std::string::npos) {
            std::string guid = to_lower_ascii(p.substr(7, close - 7));
            return join_components(*dir + "/volumes/" + guid, p.substr(close + 1));
        }
    }
    // A network path (\\server\share\...) lies in the PC's folder too, never at the host's root.
    if (p.starts_with("//") && p.size() > 2 && p[2] != '/') return join_components(*dir + "/unc", p.substr(2));
    return p;
}

std::expected<Json, std::string> load_pc(std::string_view dir) {
    std::string file = pc_file(dir);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("Can't open " + file + ": " + errno_text());
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    auto pc = parse_json(text);
    if (!pc) return std::unexpected(file + " is not valid: " + pc.error());
    // Every reader looks the machine's keys up by name.
    if (!pc->is_object()) return std::unexpected(file + " is not valid: the machine is not a JSON object");
    return pc;
}

std::expected<Json, std::string> load_pc() {
    auto dir = pc_dir();
    if (!dir) return std::unexpected("No simulated PC: UXA_SIM is not set.");
    return load_pc(*dir);
}

std::expected<void, std::string> update_pc(std::string_view dir, const Change& change) {
    std::string lock_path = std::string(dir) + "/pc.lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return std::unexpected("Can't lock the simulated PC: " + errno_text());
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    auto done = [&](std::expected<void, std::string> r) {
        ::close(lock);  // releases the lock
        return r;
    };
    auto pc = load_pc(dir);
    if (!pc) return done(std::unexpected(pc.error()));
    const Json before = *pc;
    try {
        if (auto r = change(*pc); !r) return done(r);
    } catch (const Json::exception& e) {
        // A pc.json edited by hand can hold a member of the wrong type; nothing is written.
        return done(std::unexpected(pc_file(dir) + " is not valid: " + e.what()));
    }
    const Json& counted = (*pc)["changes"];
    std::uint64_t changes = (counted.is_number_unsigned() ? counted.get<std::uint64_t>() : 0) + 1;
    (*pc)["changes"] = changes;
    note_hives(dir, before, *pc);  // a registry write stays in the cache until its hive is flushed

    std::string file = pc_file(dir), tmp = file + ".tmp";
    std::string text = pc->dump(2) + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return done(std::unexpected("Can't write the simulated PC: " + errno_text()));
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0)
        return done(std::unexpected("Can't write the simulated PC: " + errno_text()));

    const Json& faults = (*pc)["faults"];
    const Json crash = faults.is_object() && faults.contains("crash_after") ? faults["crash_after"] : Json();
    if (!g_never_crash && crash.is_number_unsigned() && crash.get<std::uint64_t>() == changes) {
        if (g_crash_takes_parent) ::kill(::getppid(), SIGKILL);
        ::_exit(kCrashExitCode);
    }
    return done({});
}

std::expected<void, std::string> update_pc(const Change& change) {
    auto dir = pc_dir();
    if (!dir) return std::unexpected("No simulated PC: UXA_SIM is not set.");
    return update_pc(*dir, change);
}

void crash_takes_parent() { g_crash_takes_parent = true; }

void never_crash_here() { g_never_crash = true; }

void crash_here_again() { g_never_crash = false; }

void at_file_point(std::function<void()> instead) {
    g_instead = std::move(instead);
    g_handled.clear();
}

namespace {

// A point of a kind, noted one JSON line each in the PC's folder under log.
void point(std::string_view kind, std::string_view path, const char* log) {
    auto dir = pc_dir();
    if (!dir) return;
    std::uint64_t n = ++g_handled[std::string(kind)];
    std::string line = dump_compact(Json{{std::string(kind), std::string(path)}}) + "\n";
    if (FILE* f = std::fopen((*dir + "/" + log).c_str(), "ae")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    auto pc = load_pc(*dir);
    if (!pc || (g_never_crash && !g_instead)) return;
    const Json* faults = pc->contains("faults") ? &(*pc)["faults"] : nullptr;
    std::string key = std::string(kind) + "_crash_after";
    if (faults && faults->is_object() && faults->contains(key) && (*faults)[key].is_number_unsigned() &&
        (*faults)[key].get<std::uint64_t>() == n) {
        if (g_instead) return g_instead();
        ::_exit(kCrashExitCode);
    }
}

}  // namespace

void file_point(std::string_view kind, std::string_view path) { point(kind, path, "pc.sent.jsonl"); }

void write_point(std::string_view path) { point("written", path, "pc.points.jsonl"); }

std::string leaf_name(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    return to_lower_ascii(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<std::string> fault(const Json& pc, std::string_view operation) {
    auto faults = pc.find("faults");
    if (faults == pc.end() || !faults->is_object()) return std::nullopt;
    auto fail = faults->find("fail");
    if (fail == faults->end() || !fail->is_object()) return std::nullopt;
    auto it = fail->find(std::string(operation));
    if (it == fail->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> fault(std::string_view operation) {
    auto pc = load_pc();
    if (!pc) return std::nullopt;
    return fault(*pc, operation);
}

void record_command_line(std::string_view program, std::string_view line) {
    auto dir = pc_dir();
    if (!dir) return;
    std::string text = dump_compact(Json{{"program", std::string(program)}, {"line", std::string(line)}}) + "\n";
    int fd = ::open((*dir + "/pc.command-lines.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace uxa::sim
