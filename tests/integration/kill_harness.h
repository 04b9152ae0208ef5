// Kill at every change: runs an install on a fresh simulated PC once per
// change its workers make to pc.json, once per chunk written to a raw volume,
// once per file copied and once per file the folder manager moves, killing
// the worker right there; then runs the undo and compares the PC with how it
// was before. Each kill is checked to have happened (the worker died) and
// each undo to have ended well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/sim_pc.h"
#include "util/json.h"

namespace uxa::test {

// The PC as the comparison sees it: pc.json and every file of the PC's folder.
struct PcSnapshot {
    Json machine;
    std::vector<std::string> files;  // "path bytes-digest", sorted
};

struct KillHarness {
    // One run of the install: a worker, or a restart between two workers.
    struct Stage {
        std::string name;
        std::function<RunResult(SimPc&)> run;
        bool worker = true;  // false: never killed (a restart of the PC)
        // False when Setup's window, not the worker, hands the folders to
        // Windows: a kill there takes the worker and stops the window's redirect.
        bool worker_moves = true;
    };

    std::string preset = "roomy-laptop";
    // Kills at every stride-th point of each kind (1: all of them).
    std::uint64_t stride = 1;
    // How many chunks the image write makes (a crash point after each).
    std::uint64_t image_chunks = 0;
    // Readies a fresh PC (files, faults) before the run.
    std::function<void(SimPc&)> prepare = [](SimPc&) {};
    // The worker's command line on that PC, for an install of one stage.
    std::function<std::vector<std::string>(SimPc&)> command;
    // Or the stages, in order.
    std::vector<Stage> stages;
    // The undo after a kill; --undo by default.
    std::function<RunResult(SimPc&)> undo;
    // Changes made by someone other than the worker (Setup's window, played by
    // the test) in the clean run, as [first, last] change counts: no kill there.
    std::function<std::vector<std::pair<std::uint64_t, std::uint64_t>>()> not_the_workers =
        [] { return std::vector<std::pair<std::uint64_t, std::uint64_t>>{}; };
    // What the run leaves that the undo never puts back, taken out of both
    // snapshots by name (a new restore point, deleted shadow copies, ...).
    std::function<void(PcSnapshot&)> never_put_back = [](PcSnapshot&) {};

    // Power cuts (tools/sim/README.md): at each kill point, besides the kill,
    // a cut that loses everything only cached and one whose seed keeps, loses
    // or tears each write; a cut at the points between a write and its flush;
    // then the PC starts as its firmware would, and Setup's undo runs. The
    // PC's caches are lost once more after the undo, before the comparison:
    // what the undo put back must be on the disk.
    bool cuts = false;
    // Cuts at every cut_stride-th kill point (of those the stride takes).
    std::uint64_t cut_stride = 1;
    // Picks the inner points and the undo points sampled, and the tears; printed.
    std::uint64_t seed = 0;
    // 1: every point between a write and its flush, and every point of each
    // undo that follows a kill; n: one in n, as the seed picks.
    std::uint64_t inner_stride = 1;
    // Both cuts at each point (true), or one, the two taking turns (a sample).
    bool every_cut = true;
    // Kill (and cut, with cuts) inside the undo that follows each kill, then undo again.
    bool undo_faults = false;
    // 0: at every point of each such undo (those the inner stride takes); n: at n of them, as the seed picks.
    std::uint64_t undo_points_per_kill = 0;
    // The clean run took the road the preset is for: empty, or what it did instead.
    std::function<std::string(SimPc&)> road = [](SimPc&) { return std::string(); };

    struct Report {
        int change_points = 0;  // kills at a change to pc.json
        int chunk_points = 0;   // kills after a chunk of the image
        int copy_points = 0;    // kills after a file copied
        int move_points = 0;    // kills after a file the folder manager moved
        int inner_points = 0;   // cuts between a write and its flush
        int cut_runs = 0;       // runs with a power cut, at any point
        int undo_points = 0;    // kills or cuts inside an undo, undone again
        int installed = 0;      // cuts after which the armed installer ran and finished
        double seconds = 0;
        std::vector<std::string> faults;  // one line per kill point that went wrong
        std::string summary() const;
    };
    Report run() const;
};

PcSnapshot snapshot(const SimPc& pc);
// The differences between two snapshots, one line each; empty when equal.
std::vector<std::string> differences(const PcSnapshot& before, const PcSnapshot& after);

}  // namespace uxa::test
