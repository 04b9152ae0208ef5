// Kill at every change: runs one worker command on a fresh simulated PC once
// per change it makes to pc.json and once per chunk it writes to or reads back
// from a raw volume, killing the worker right there, then runs `--undo` and
// compares the PC with how it was before. Later steps reuse it with their own orders and exceptions.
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
    std::string preset = "roomy-laptop";
    // How many transfers the image step makes to and from the raw volume, its
    // chunks written and read back (a crash point after each).
    std::uint64_t image_transfers = 0;
    // Readies a fresh PC (files, faults) before the run.
    std::function<void(SimPc&)> prepare = [](SimPc&) {};
    // The worker's command line on that PC.
    std::function<std::vector<std::string>(SimPc&)> command;
    // What the run leaves that the undo never puts back, taken out of both
    // snapshots by name (a new restore point, deleted shadow copies, ...).
    std::function<void(PcSnapshot&)> never_put_back = [](PcSnapshot&) {};

    struct Report {
        int change_points = 0;
        int chunk_points = 0;
        std::vector<std::string> faults;  // one line per kill point whose undo left a difference
    };
    Report run() const;
};

PcSnapshot snapshot(const SimPc& pc);
// The differences between two snapshots, one line each; empty when equal.
std::vector<std::string> differences(const PcSnapshot& before, const PcSnapshot& after);

}  // namespace uxa::test
