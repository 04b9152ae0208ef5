#include "integration/kill_harness.h"
#include "integration/worker_support.h"

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "os/hash.h"
#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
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

// A Windows path as the PC's folder names it ("C:\\ProgramData\\Uxa" -> "drives/C/ProgramData/Uxa").
std::string drive_rel(std::string path) {
    replace_all(path, "\\", "/");
    if (path.size() >= 2 && path[1] == ':') path = "drives/" + path.substr(0, 1) + path.substr(2);
    return path;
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
    // Setup's own folders keep their owner and access list after an undo, as they stay themselves (below);
    // every other folder's are compared.
    if (s.machine.contains("protected_folders") && s.machine["protected_folders"].is_object()) {
        Json& folders = s.machine["protected_folders"];
        for (auto it = folders.begin(); it != folders.end();)
            it = is_state_dir(drive_rel(it.key())) ? folders.erase(it) : std::next(it);
        if (folders.empty()) s.machine.erase("protected_folders");
    }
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
            // The folder's permission bits: the simulated PC's access list.
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(it->status().permissions()) & 07777u);
            s.files.push_back(rel + "/ " + mode);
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
           std::to_string(inner_points) + " writes before their flush, " + std::to_string(cut_runs) +
           " runs with a power cut (" + std::to_string(installed) + " installed), " + std::to_string(undo_points) +
           " points inside an undo, " + seconds_text + " s";
}

namespace {

std::uint64_t sent_of(const SimPc& pc, const char* kind) {
    std::uint64_t n = 0;
    if (std::string(kind) == "written") {
        // The points between a write and its flush have a log of their own.
        std::ifstream f(pc.dir() + "/pc.points.jsonl");
        for (std::string line; std::getline(f, line);) ++n;
        return n;
    }
    for (const auto& s : pc.sent()) n += s.contains(kind);
    return n;
}

bool died(int exit_code) { return exit_code == 70 || exit_code == 128 + 9; }

// A kill alone, or a kill and a power cut: every cached write lost (no seed), or
// kept, lost or torn as the seed picks.
struct Cut {
    bool on = false;
    std::optional<std::uint64_t> seed;
    // The boot store taken as cached until it is flushed, or as on the disk when bcdedit returns.
    bool bcd_cached = true;
    std::string name() const {
        if (!on) return "kill";
        return (seed ? "cut, seed " + std::to_string(*seed) : std::string("cut")) +
               (bcd_cached ? ", boot store cached" : ", boot store durable");
    }
};

// What a restart moves on and no undo puts back: the boot counter and times,
// the page file in use (paging comes back on with the next start).
void restart_marks(PcSnapshot& s) {
    s.machine.erase("boot");
    for (auto& [key, values] : s.machine["registry"].items())
        if (key.ends_with("\\PrefetchParameters") && values.is_object()) values.erase("BootId");
    if (s.machine["paging"].is_object()) s.machine["paging"].erase("in_use");
    if (s.machine["paging"].is_object() && s.machine["paging"].empty()) s.machine.erase("paging");
}

// The files of drives that weren't there before Setup (Shared): what the
// installer reads, less the answers it uses up.
std::vector<std::string> new_drives_files(const PcSnapshot& before, const PcSnapshot& now) {
    auto drive = [](const std::string& f) { return f.substr(0, f.find('/', 7)); };
    std::vector<std::string> out;
    for (const auto& f : now.files) {
        if (!f.starts_with("drives/") || f.find(".uxa-setup/autoinstall.yaml") != std::string::npos) continue;
        std::string d = drive(f);
        bool old = std::any_of(before.files.begin(), before.files.end(), [&](const std::string& b) { return drive(b) == d; });
        if (!old) out.push_back(f);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : "; ") + l;
    return out.empty() ? "nothing was cached" : out;
}

// splitmix64, for the samples a seed picks.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

}  // namespace

KillHarness::Report KillHarness::run() const {
    auto started = std::chrono::steady_clock::now();
    sim::never_crash_here();  // the test plays Setup's window in this process: it never dies at a point
    struct Again {
        ~Again() { sim::crash_here_again(); }
    } again;  // for the tests that run after this one in the same process
    Report report;
    std::vector<Stage> all = stages;
    if (all.empty()) all.push_back({"worker", [this](SimPc& pc) { return run_program(command(pc)); }, true});
    auto undo_run = undo ? undo : [](SimPc& pc) { return run_program({"--undo", pc.state_dir()}); };

    // One run without a kill counts, stage by stage, the changes and files to kill at.
    struct Count {
        std::uint64_t first = 0, changes = 0, copied = 0, moved = 0, written = 0;
    };
    std::vector<Count> counts;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spared;
    {
        SimPc pc(preset);
        prepare(pc);
        for (const auto& stage : all) {
            Count c{changes(pc), 0, sent_of(pc, "copied"), sent_of(pc, "moved"), sent_of(pc, "written")};
            (void)stage.run(pc);
            c.changes = changes(pc) - c.first;
            c.copied = sent_of(pc, "copied") - c.copied;
            c.moved = sent_of(pc, "moved") - c.moved;
            c.written = sent_of(pc, "written") - c.written;
            counts.push_back(c);
        }
        spared = not_the_workers();
        if (auto other = road(pc); !other.empty()) report.faults.push_back("the clean run took another road: " + other);
    }

    // A point of the undo: a change to pc.json or a write before its flush.
    struct UndoPoint {
        const char* key;
        std::uint64_t n;
    };
    // Returns whether the worker died there; counts the clean undo's points into undo_points when asked.
    auto one = [&](std::size_t at, const char* key, std::uint64_t n, Cut cut, std::optional<UndoPoint> in_undo,
                   std::vector<UndoPoint>* undo_points) {
        SimPc pc(preset);
        prepare(pc);
        if (cut.bcd_cached) set_fault(pc, "bcd_cached", true);
        sim::everything_flushed(pc.dir());  // the PC before Setup is on its disk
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
        std::string where = all[at].name + " " + key + "=" + std::to_string(n) + ", " + cut.name() +
                            (in_undo ? std::string(", then in the undo ") + in_undo->key + "=" + std::to_string(in_undo->n)
                                     : std::string()) +
                            " (worker exit " + std::to_string(killed.exit_code) + ")";
        bool ok = died(killed.exit_code);
        // A write of another process (the window the test plays, a stand-in tool): not the worker's point.
        if (!ok && std::string(key) == "written_crash_after") return false;
        if (!ok) report.faults.push_back(where + ": the worker wasn't killed");

        bool restarted = false;
        // The power goes: what was cached is lost, and the PC starts as its
        // firmware would. False when there is nothing to undo after.
        auto cut_power = [&](const std::string& when) {
            if (!cut.on) return true;
            ++report.cut_runs;
            PcSnapshot at_cut = snapshot(pc);
            auto lost = sim::power_cut(pc.dir(), cut.seed);
            auto start = run_program({"restart", pc.dir()}, test::sim_binary());
            restarted = true;
            std::string said(trim(start.out));
            if (start.exit_code != 0 || said.starts_with("Nothing started") || said.starts_with("GRUB stopped")) {
                report.faults.push_back(where + when + ": " + said + start.err + " (the cut: " + joined(lost) + ")");
                return false;
            }
            if (said.find("installed Uxa") == std::string::npos) return true;
            ++report.installed;  // the install finished: what Setup put on Shared must be whole
            auto had = new_drives_files(before, at_cut), has = new_drives_files(before, snapshot(pc));
            for (const auto& f : had)
                if (!std::binary_search(has.begin(), has.end(), f))
                    report.faults.push_back(where + when + ": the installer ran without " + f + " (the cut: " + joined(lost) + ")");
            return false;
        };
        if (!cut_power("")) return ok;
        if (in_undo) {
            bool change = std::string(in_undo->key) == "crash_after";
            set_fault(pc, in_undo->key, change ? changes(pc) + 1 + in_undo->n : in_undo->n);
            auto first = undo_run(pc);
            set_fault(pc, in_undo->key, nullptr);
            // After a cut the undo may have fewer points than after a kill: it then ran through.
            if (died(first.exit_code)) {
                ++report.undo_points;
                if (!cut_power(" and in the undo")) return ok;
            }
        }
        std::uint64_t changes_before = changes(pc), written_before = sent_of(pc, "written"),
                      copied_before = sent_of(pc, "copied");
        auto undone = undo_run(pc);
        if (undo_points) {
            // The undo's own points, less the changes setting its faults will add.
            for (std::uint64_t m = 1; m <= changes(pc) - changes_before; ++m) undo_points->push_back({"crash_after", m});
            for (std::uint64_t m = 1; m <= sent_of(pc, "written") - written_before; ++m)
                undo_points->push_back({"written_crash_after", m});
            for (std::uint64_t m = 1; m <= sent_of(pc, "copied") - copied_before; ++m)
                undo_points->push_back({"copied_crash_after", m});
        }
        auto events = read_events(pc, pc.state_dir());
        if (undone.exit_code != 0 || events.empty() || events.back()["type"] != "undone")
            report.faults.push_back(where + ": the undo didn't end well (exit " + std::to_string(undone.exit_code) +
                                    "): " + (events.empty() ? std::string("no event") : events.back().dump()));
        // What the undo put back must be on the disk when it says it is done.
        auto unflushed = sim::power_cut(pc.dir(), std::nullopt);
        PcSnapshot after = snapshot(pc);
        never_put_back(before);
        never_put_back(after);
        if (restarted) {
            restart_marks(before);
            restart_marks(after);
        }
        for (const auto& d : differences(before, after))
            report.faults.push_back(where + ": " + d + " (cached after the undo: " + joined(unflushed) + ")");
        return ok;
    };

    auto sampled = [&](std::uint64_t n, std::uint64_t total) { return n % stride == 0 || n == total; };
    // The seed's picks: one in inner_stride, the same for one seed on every machine.
    std::uint64_t picks = 0;
    auto picked = [&]() { return inner_stride <= 1 || mix(seed ^ ++picks) % inner_stride == 0; };
    const Cut lost{true, std::nullopt, true}, kill{};
    auto torn = [&](std::uint64_t point) { return Cut{true, mix(seed + point), false}; };
    // A kill point: the kill, and with cuts both kinds of cut; after the
    // kill, the undo is interrupted at its points.
    auto at_point = [&](std::size_t i, const char* key, std::uint64_t n) {
        std::vector<UndoPoint> undo_points;
        bool killed = one(i, key, n, kill, std::nullopt, undo_faults ? &undo_points : nullptr);
        if (!killed) return false;
        if (cuts && n % cut_stride == 0) {
            bool turn = (n / std::max<std::uint64_t>(1, stride)) % 2 == 0;
            if (every_cut || turn) one(i, key, n, lost, std::nullopt, nullptr);
            if (every_cut || !turn) one(i, key, n, torn(n), std::nullopt, nullptr);
        }
        if (undo_points_per_kill > 0 && !undo_points.empty()) {
            for (std::uint64_t k = 0; k < undo_points_per_kill; ++k)
                one(i, key, n, cuts ? lost : kill, undo_points[mix(seed + n * 31 + k) % undo_points.size()], nullptr);
            return true;
        }
        for (const auto& u : undo_points)
            if (picked()) one(i, key, n, cuts ? lost : kill, u, nullptr);
        return true;
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i].worker) continue;
        const Count& c = counts[i];
        for (std::uint64_t n = 1; n <= c.changes; ++n) {
            bool theirs = std::any_of(spared.begin(), spared.end(),
                                      [&](const auto& r) { return c.first + n >= r.first && c.first + n <= r.second; });
            if (!theirs && sampled(n, c.changes)) report.change_points += at_point(i, "crash_after", n);
        }
        for (std::uint64_t n = 1; n <= c.copied; ++n)
            if (sampled(n, c.copied)) report.copy_points += at_point(i, "copied_crash_after", n);
        for (std::uint64_t n = 1; n <= c.moved; ++n)
            if (sampled(n, c.moved)) report.move_points += at_point(i, "moved_crash_after", n);
        if (i + 1 == all.size())
            for (std::uint64_t n = 1; n <= image_chunks; ++n) report.chunk_points += at_point(i, "image_crash_after", n);
        // Between a write and its flush only a cut matters: a kill there is a kill after the write.
        if (cuts)
            for (std::uint64_t n = 1; n <= c.written; ++n)
                if (picked()) {
                    bool turn = n % 2 == 0;
                    bool worker = one(i, "written_crash_after", n, every_cut || turn ? lost : torn(n), std::nullopt, nullptr);
                    if (worker && every_cut) one(i, "written_crash_after", n, torn(n), std::nullopt, nullptr);
                    report.inner_points += worker;
                }
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

}  // namespace uxa::test
