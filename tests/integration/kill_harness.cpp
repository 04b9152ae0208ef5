#include "integration/kill_harness.h"

#include <algorithm>
#include <filesystem>

#include "os/hash.h"
#include "support/images.h"
#include "util/text.h"

namespace uxa::test {

namespace fs = std::filesystem;

namespace {

constexpr int kCrashExit = 70;  // the simulated PC's crash points end the process with it

std::uint64_t changes(const SimPc& pc) {
    Json machine = pc.load();
    const Json& c = machine["changes"];
    return c.is_number_unsigned() ? c.get<std::uint64_t>() : 0;
}

void set_fault(const SimPc& pc, const char* key, const Json& value) {
    pc.edit([&](Json& p) { p["faults"][key] = value; });
}

// The run's own files: its events and journal live here (and in the protected
// copy's folder), and the harness reads them. awake/ records the processes that
// keep the PC awake: a killed one's record counts for nothing, as on Windows.
bool is_state_dir(const std::string& rel) {
    std::string r = to_lower_ascii(rel);
    for (const char* own : {"appdata/local/uxa", "programdata/uxa", "awake"})
        if (r.ends_with(own) || r.find(std::string(own) + "/") != std::string::npos) return true;
    return r == "drives/c/programdata";  // made for the protected copy; Windows always has it
}

void diff_json(const Json& a, const Json& b, const std::string& where, std::vector<std::string>& out) {
    if (a.is_object() && b.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it)
            diff_json(it.value(), b.contains(it.key()) ? b[it.key()] : Json(), where + "/" + it.key(), out);
        for (auto it = b.begin(); it != b.end(); ++it)
            if (!a.contains(it.key())) out.push_back(where + "/" + it.key() + " appeared: " + it.value().dump());
        return;
    }
    if (a != b) out.push_back(where + ": " + a.dump() + " became " + b.dump());
}

}  // namespace

PcSnapshot snapshot(const SimPc& pc) {
    PcSnapshot s;
    s.machine = pc.load();
    s.machine.erase("changes");
    s.machine.erase("faults");
    s.machine.erase("protected_folders");  // the protected copy's folder stays, as the state folder does
    // A partition's number is its place until Windows writes it down; compare the numbers Windows shows.
    for (auto& disk : s.machine["disks"]) {
        std::uint64_t place = 0;
        for (auto& part : disk["partitions"])
            if (++place, !part.contains("number")) part["number"] = place;
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(pc.dir(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), pc.dir()).string();
        if (rel.starts_with("pc.") || is_state_dir(rel)) continue;
        if (it->is_symlink()) {
            s.files.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
        } else if (it->is_regular_file()) {
            s.files.push_back(rel + " " + os::sha256_hex(read_bytes(it->path().string())));
        } else {
            s.files.push_back(rel + "/");
        }
    }
    std::sort(s.files.begin(), s.files.end());
    return s;
}

std::vector<std::string> differences(const PcSnapshot& before, const PcSnapshot& after) {
    std::vector<std::string> out;
    diff_json(before.machine, after.machine, "pc.json", out);
    for (const auto& f : before.files)
        if (!std::binary_search(after.files.begin(), after.files.end(), f)) out.push_back("gone or changed: " + f);
    for (const auto& f : after.files)
        if (!std::binary_search(before.files.begin(), before.files.end(), f)) out.push_back("left behind: " + f);
    return out;
}

KillHarness::Report KillHarness::run() const {
    Report report;
    // One run without a kill counts the changes and chunks to kill at.
    std::uint64_t total_changes = 0;
    {
        SimPc pc(preset);
        prepare(pc);
        std::uint64_t first = changes(pc);
        (void)run_program(command(pc));
        total_changes = changes(pc) - first;
    }
    auto one = [&](const char* key, std::uint64_t n, bool relative) {
        SimPc pc(preset);
        prepare(pc);
        PcSnapshot before = snapshot(pc);
        set_fault(pc, key, relative ? changes(pc) + 1 + n : n);  // +1: setting the fault is a change too
        auto killed = run_program(command(pc));
        set_fault(pc, key, nullptr);
        auto undone = run_program({"--undo", pc.state_dir()});
        PcSnapshot after = snapshot(pc);
        PcSnapshot a = before, b = after;
        never_put_back(a);
        never_put_back(b);
        std::string where = std::string(key) + "=" + std::to_string(n) + " (worker exit " +
                            std::to_string(killed.exit_code) + ", undo exit " + std::to_string(undone.exit_code) + ")";
        for (const auto& d : differences(a, b)) report.faults.push_back(where + ": " + d);
        // A transfer kill must have happened, or the point proves nothing.
        if (!relative && killed.exit_code != kCrashExit) report.faults.push_back(where + ": the worker wasn't killed");
    };
    for (std::uint64_t n = 1; n <= total_changes; ++n, ++report.change_points) one("crash_after", n, true);
    for (std::uint64_t n = 1; n <= image_transfers; ++n, ++report.chunk_points) one("image_crash_after", n, false);
    return report;
}

}  // namespace uxa::test
