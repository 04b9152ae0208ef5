#include "integration/kill_harness.h"
#include "integration/worker_support.h"

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "os/hash.h"
#include "os/sim/pc.h"
#include "support/images.h"
#include "util/text.h"

namespace uxa::test {

namespace fs = std::filesystem;

namespace {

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

std::string KillHarness::Report::summary() const {
    char seconds_text[32];
    std::snprintf(seconds_text, sizeof seconds_text, "%.1f", seconds);
    return std::to_string(change_points) + " changes, " + std::to_string(chunk_points) + " image chunks, " +
           std::to_string(copy_points) + " files copied, " + std::to_string(move_points) + " files moved, " +
           seconds_text + " s";
}

namespace {

std::uint64_t sent_of(const SimPc& pc, const char* kind) {
    std::uint64_t n = 0;
    for (const auto& s : pc.sent()) n += s.contains(kind);
    return n;
}

bool died(int exit_code) { return exit_code == 70 || exit_code == 128 + 9; }

}  // namespace

KillHarness::Report KillHarness::run() const {
    auto started = std::chrono::steady_clock::now();
    Report report;
    std::vector<Stage> all = stages;
    if (all.empty()) all.push_back({"worker", [this](SimPc& pc) { return run_program(command(pc)); }, true});
    auto undo_run = undo ? undo : [](SimPc& pc) { return run_program({"--undo", pc.state_dir()}); };

    // One run without a kill counts, stage by stage, the changes and files to kill at.
    struct Count {
        std::uint64_t first = 0, changes = 0, copied = 0, moved = 0;
    };
    std::vector<Count> counts;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spared;
    {
        SimPc pc(preset);
        prepare(pc);
        for (const auto& stage : all) {
            Count c{changes(pc), 0, sent_of(pc, "copied"), sent_of(pc, "moved")};
            (void)stage.run(pc);
            c.changes = changes(pc) - c.first;
            c.copied = sent_of(pc, "copied") - c.copied;
            c.moved = sent_of(pc, "moved") - c.moved;
            counts.push_back(c);
        }
        spared = not_the_workers();
    }
    auto one = [&](std::size_t at, const char* key, std::uint64_t n) {
        SimPc pc(preset);
        prepare(pc);
        PcSnapshot before = snapshot(pc);
        for (std::size_t i = 0; i < at; ++i) (void)all[i].run(pc);
        bool relative = std::string(key) == "crash_after";
        set_fault(pc, key, relative ? changes(pc) + 1 + n : n);  // +1: setting the fault is a change too
        // A file moved by Setup's window, which the test plays: the power goes
        // there, the worker dies and the window's redirect stops half-way.
        bool windows_move = std::string(key) == "moved_crash_after" && !all[at].worker_moves;
        if (windows_move)
            sim::at_file_point([] {
                if (int worker = running_program(); worker > 0) ::kill(worker, SIGKILL);
                throw WindowGone{};
            });
        auto killed = all[at].run(pc);
        if (windows_move) sim::at_file_point(nullptr);
        set_fault(pc, key, nullptr);
        auto undone = undo_run(pc);
        std::string where = all[at].name + " " + key + "=" + std::to_string(n) + " (worker exit " +
                            std::to_string(killed.exit_code) + ", undo exit " + std::to_string(undone.exit_code) + ")";
        bool ok = died(killed.exit_code);
        if (!ok) report.faults.push_back(where + ": the worker wasn't killed");
        auto events = read_events(pc, pc.state_dir());
        if (undone.exit_code != 0 || events.empty() || events.back()["type"] != "undone")
            report.faults.push_back(where + ": the undo didn't end well: " +
                                    (events.empty() ? std::string("no event") : events.back().dump()));
        PcSnapshot after = snapshot(pc);
        never_put_back(before);
        never_put_back(after);
        for (const auto& d : differences(before, after)) report.faults.push_back(where + ": " + d);
        return ok;
    };
    auto sampled = [&](std::uint64_t n, std::uint64_t total) { return n % stride == 0 || n == total; };
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i].worker) continue;
        const Count& c = counts[i];
        for (std::uint64_t n = 1; n <= c.changes; ++n) {
            bool theirs = std::any_of(spared.begin(), spared.end(),
                                      [&](const auto& r) { return c.first + n >= r.first && c.first + n <= r.second; });
            if (!theirs && sampled(n, c.changes)) report.change_points += one(i, "crash_after", n);
        }
        for (std::uint64_t n = 1; n <= c.copied; ++n)
            if (sampled(n, c.copied)) report.copy_points += one(i, "copied_crash_after", n);
        for (std::uint64_t n = 1; n <= c.moved; ++n)
            if (sampled(n, c.moved)) report.move_points += one(i, "moved_crash_after", n);
        if (i + 1 == all.size())
            for (std::uint64_t n = 1; n <= image_chunks; ++n) report.chunk_points += one(i, "image_crash_after", n);
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

}  // namespace uxa::test
