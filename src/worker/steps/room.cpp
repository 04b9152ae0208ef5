/*
 * Makes room on Windows' drive for Uxa's partitions by repeatedly measuring the Windows partition,
 * planning a layout and shrinking it. Room::run loops over pass. Each pass measures the partition,
 * checks that the disk suits the run (system disk, or another disk for a test), journals the disk
 * and GUID, and tries lay_out. When a file near the end of the drive limits the shrink, pass names
 * the file and removes it if it is hibernation, restore points or, before a restart, the page
 * file, and then measures again. removed_ allows each kind to be removed once per run, and turning
 * paging off ends the step with restart_needed.
 */
#include "worker/steps/room.h"

#include <set>

#include "os/files.h"
#include "plan/plan.h"
#include "runner/runner.h"
#include "survey/survey.h"
#include "util/text.h"
#include "worker/settle.h"
#include "worker/steps.h"
#include "worker/steps/paging.h"
#include "worker/steps/room_scripts.h"

namespace uxa {

Measure Measure::read(const Fields& f) {
    // The values in the braces follow Measure's member order, so they must change together.
    return {f.get<std::uint32_t>("disk"), f.get<std::uint32_t>("system_disk"), f.get<std::string>("guid"),
            f.get<std::uint32_t>("number"), f.get<std::uint64_t>("min"),       f.get<std::uint64_t>("size"),
            f.get<std::uint64_t>("free"),   f.get<std::string>("volume"),      f.get<std::string>("since")};
}

// Limited both by free space above the reserve and by how far size exceeds min. For example, free
// 50 GiB, reserve 10 GiB, size 200 GiB and min 170 GiB give min(40, 30) = 30 GiB. Each term floors
// at zero.
std::uint64_t largest_shrink(const Measure& m, std::uint64_t reserve) {
    std::uint64_t by_free = m.free > reserve ? m.free - reserve : 0;
    std::uint64_t by_files = m.size > m.min ? m.size - m.min : 0;
    return std::min(by_free, by_files);
}

// Starts at 320 MiB, adds each folder's bytes plus 1 KiB per entry, then adds 2% rounded up and
// rounds to whole MiB. shared_grow is added and the result is at least 1 GiB. For example, one
// folder of 100 MiB with 1000 entries gives 441,425,920, then 450,254,439, then 430 MiB, and so 1
// GiB.
std::uint64_t shared_size(const Plan& order) {
    auto up = [](std::uint64_t n) { return (n + kMiB - 1) / kMiB * kMiB; };
    std::uint64_t total = 335544320;
    for (const auto& f : order.folders) total += f.bytes + 1024 * f.entries;
    total = up(total + (total + 49) / 50);
    return std::max(total + up(order.shared_grow), kGiB);
}

Obstacle classify_obstacle(std::string_view path) {
    // Compared in lowercase, so any case of the path matches. An empty path means no file was
    // named; any other unknown path is other.
    std::string p = to_lower_ascii(path);
    auto ends = [&](std::string_view tail) { return p.ends_with(tail); };
    if (ends("\\pagefile.sys") || ends("\\swapfile.sys")) return Obstacle::page_file;
    if (ends("\\hiberfil.sys")) return Obstacle::hibernation;
    if (ends("\\system volume information\\{3808876b-c176-4e48-b7ae-04046e6cc752}")) return Obstacle::restore_points;
    if (ends("\\$mft")) return Obstacle::file_table;
    return path.empty() ? Obstacle::none : Obstacle::other;
}

namespace {

constexpr const char* kPowerKey = "SYSTEM\\CurrentControlSet\\Control\\Power";

using Step = std::expected<std::optional<StepState>, std::string>;  // nothing: measure again

// The page file was turned off before a restart that has happened since.
bool restarted_since_pending(const Journal& j) {
    // Boot ids are preferred when both are known. Otherwise the boot times count as a new boot
    // when they are more than 120 apart in either direction.
    if (!j.restart_pending) return false;
    auto id = current_boot_id();
    if (j.restart_pending_id && id) return *id != *j.restart_pending_id;
    std::uint64_t now = current_boot_time();
    std::uint64_t then = *j.restart_pending;
    return (now > then ? now - then : then - now) > 120;
}

class Room {
public:
    explicit Room(RunContext& ctx)
        : ctx_(ctx), letter_(ctx.order.windows_letter.substr(0, 1)), after_restart_(restarted_since_pending(ctx.journal)) {}
    StepResult run();

private:
    std::string root() const { return letter_ + ":\\"; }
    Step pass(bool again);
    Step shrink(const Measure& m, const Layout& layout);
    Step remove(Obstacle what, const std::string& path, const Measure& m, const RoomError& error);
    Step hibernation();
    Step restore_points();
    Step page_file();
    std::string unmovable(Obstacle what, const std::string& path, const Measure& m, const RoomError& error);

    RunContext& ctx_;
    std::string letter_;
    bool after_restart_;
    std::set<Obstacle> removed_;
};

StepResult Room::run() {
    if (after_restart_) {
        // Paging was off for this boot: the old page files are free to go.
        for (const char* name : {"pagefile.sys", "swapfile.sys"})
            if (os::file_exists(root() + name)) (void)run_powershell(room_script::remove_item(ps_quote(root() + name)));
    }
    // Only the first pass measures with again false. Each pass either ends the step, fails, or
    // returns nothing after removing an obstacle.
    for (bool again = false;; again = true) {
        auto r = pass(again);
        if (!r) return std::unexpected(r.error());
        if (*r) return **r;
    }
}

Step Room::pass(bool again) {
    if (ctx_.cancelled()) return std::unexpected(std::string(kCancelled));
    auto m = read_answer<Measure>(room_script::measure(ps_quote(letter_), again));
    if (!m) return std::unexpected("Setup couldn't measure Windows' drive (" + m.error() + ").");
    bool test = ctx_.order.test_disk.has_value();
    if (!test && m->disk != m->system_disk)
        return std::unexpected(std::string("Setup installs Uxa on the disk Windows runs from."));
    if (test && m->disk == m->system_disk)
        return std::unexpected(std::string("A test run must use a disk other than the one Windows runs from."));
    // The journal is written only when the disk or GUID changed, not on every pass.
    if (ctx_.journal.disk != m->disk || ctx_.journal.windows_guid != m->guid) {
        ctx_.journal.disk = m->disk;
        ctx_.journal.windows_guid = m->guid;
        if (auto s = ctx_.save(); !s) return std::unexpected(s.error());
    }
    auto disk = read_disk(static_cast<std::int32_t>(m->disk));
    if (!disk) return std::unexpected("Setup couldn't read the disk (" + disk.error() + ").");
    std::optional<Partition> windows;
    for (const auto& p : disk->partitions)
        if (iequals_ascii(p.guid, m->guid)) windows = p;
    if (!windows) return std::unexpected(std::string("Windows' partition vanished."));

    std::uint64_t reserve = test ? kTestReserve : kReserve;
    std::uint64_t largest = largest_shrink(*m, reserve);
    auto layout = lay_out(*disk, *windows, largest, ctx_.order.uxa_size, shared_size(ctx_.order), ctx_.order.image.size);
    if (layout) return shrink(*m, *layout);
    // Errors other than NoRoom are final; removing a file can't help them.
    if (layout.error().kind != RoomError::Kind::NoRoom) return std::unexpected(room_error_text(layout.error()));
    std::uint64_t by_free = m->free > reserve ? m->free - reserve : 0;
    // When free space, not the files' minimum, is what limits the shrink, no file near the end is
    // to blame and nothing is removed.
    if (m->size - std::min(m->size, m->min) >= by_free) return std::unexpected(room_error_text(layout.error()));

    // Files near the end of the drive are the limit: which one?
    auto named = read_answer<std::optional<std::string>>(room_script::blocking_file(ps_quote(m->since), ps_quote(m->volume)));
    // A failed or empty answer leaves the path empty, which classifies as none and so as
    // unmovable.
    std::string path = named && *named ? **named : "";
    return remove(classify_obstacle(path), path, *m, layout.error());
}

Step Room::shrink(const Measure& m, const Layout& layout) {
    // The layout is kept in the context for the partitions step even when Windows needn't shrink.
    ctx_.layout = layout;
    if (layout.windows_size_after < layout.windows_size_before) {
        // The original size is journaled before the shrink starts.
        ctx_.journal.windows_original_size = m.size;
        if (auto s = ctx_.save(); !s) return std::unexpected(s.error());
        ctx_.detail("room", "Windows is giving up " + format_size(layout.windows_size_before - layout.windows_size_after));
        auto after = read_answer<PartInfo>(room_script::shrink(std::to_string(m.disk), std::to_string(m.number),
                                                               std::to_string(layout.windows_size_after)));
        if (!after) return std::unexpected("Windows couldn't shrink its partition (" + after.error() + ").");
        // Shrinking further than planned is accepted; only a partition left larger than planned
        // fails.
        if (after->size > layout.windows_size_after)
            return std::unexpected(std::string("Windows didn't shrink as far as planned."));
    }
    // Set only when paging was turned off for a restart; paging is turned back on once the shrink
    // has succeeded.
    if (ctx_.journal.pagefile) {
        auto back = restore_paging(ctx_.journal);
        // The page file's setting reaches the disk before the journal forgets it:
        // a cut in between would leave it off with nothing left to turn it on.
        if (back)
            if (auto f = settle({}); !f) return std::unexpected(f.error());
        // The journal is saved whether or not the restore worked, and only then is the error
        // returned. On success, the file at plan_path is deleted, and a failure to delete it is
        // ignored.
        if (auto s = ctx_.save(); !s) return std::unexpected(s.error());
        if (!back) return std::unexpected(back.error());
        (void)os::delete_file(plan_path(ctx_.state_dir));
    }
    return StepState::done;
}

Step Room::remove(Obstacle what, const std::string& path, const Measure& m, const RoomError& error) {
    // The page file counts as removable only before the restart. After it, run has already deleted
    // the old page files, so one still in the way can't go.
    bool removable = what == Obstacle::hibernation || what == Obstacle::restore_points ||
                     (what == Obstacle::page_file && !after_restart_);
    if (!removable || removed_.contains(what)) {
        // The most Windows can give up right now is left in the context alongside the error.
        ctx_.shrink_limit = largest_shrink(m, ctx_.order.test_disk ? kTestReserve : kReserve);
        return std::unexpected(unmovable(what, path, m, error));
    }
    removed_.insert(what);
    if (what == Obstacle::hibernation) return hibernation();
    if (what == Obstacle::restore_points) return restore_points();
    return page_file();
}

std::string Room::unmovable(Obstacle what, const std::string& path, const Measure& m, const RoomError& error) {
    std::uint64_t possible = largest_shrink(m, ctx_.order.test_disk ? kTestReserve : kReserve);
    // What Windows must give up: all that is needed beyond the free space already behind it.
    std::uint64_t gap = error.available > possible ? error.available - possible : 0;
    std::uint64_t needed = error.need > gap ? error.need - gap : 0;
    std::string reason;
    switch (what) {
    case Obstacle::hibernation: reason = "Windows' hibernation file"; break;
    case Obstacle::page_file: reason = "Windows' page file"; break;
    case Obstacle::restore_points: reason = "Windows' restore points"; break;
    case Obstacle::file_table: reason = "the drive's own file table"; break;
    case Obstacle::other: reason = "a file Windows can't move (" + path + ")"; break;
    case Obstacle::none: break;
    }
    reason = reason.empty() ? "Files Windows can't move sit near the end of the drive."
                            : reason + " sits near the end of the drive, and Windows can't move it.";
    // Capitalizes a reason that starts in lowercase, so "the drive's own file table" becomes "The
    // drive's own file table".
    if (!reason.empty() && std::islower(static_cast<unsigned char>(reason[0]))) reason[0] = static_cast<char>(std::toupper(reason[0]));
    return "Uxa needs " + format_size(needed) + " on Windows' drive, and Windows can give up only " +
           format_size(possible) + " right now. " + reason;
}

Step Room::hibernation() {
    ctx_.detail("room", "Removing Windows' hibernation file");
    // hibernation_off is journaled only when HibernateEnabled reads 1, so restore_paging turns
    // hibernation back on only then. The powercfg result is ignored.
    if (reg_dword(os::RegRoot::local_machine, kPowerKey, "HibernateEnabled") == 1u) {
        ctx_.journal.hibernation_off = true;
        if (auto s = ctx_.save(); !s) return std::unexpected(s.error());
    }
    (void)run_tool("powercfg.exe", {"/hibernate", "off"});
    std::string file = root() + "hiberfil.sys";
    if (os::file_exists(file)) {
        auto r = run_powershell(room_script::remove_item(ps_quote(file)));
        if (!r) return std::unexpected("Couldn't remove Windows' hibernation file: " + r.error());
    }
    // nullopt tells run to measure again.
    return std::nullopt;
}

Step Room::restore_points() {
    auto answer = ipc::ask_person(ctx_.events, "restore_points", ctx_.clock);
    if (!answer) return std::unexpected(answer.error());
    // Cancellation is checked after the person answers, before anything is removed.
    if (ctx_.cancelled()) return std::unexpected(std::string(kCancelled));
    ctx_.detail("room", "Removing Windows' restore points");
    auto r = run_powershell(room_script::remove_restore_points(ps_quote(letter_)));
    if (!r) return std::unexpected("Couldn't remove Windows' restore points: " + r.error());
    return std::nullopt;
}

Step Room::page_file() {
    auto answer = ipc::ask_person(ctx_.events, "restart", ctx_.clock);
    if (!answer) return std::unexpected(answer.error());
    if (ctx_.cancelled()) return std::unexpected(std::string(kCancelled));
    // Started again before the restart: paging is off already, and the setting to
    // put back is the one recorded the first time.
    if (!ctx_.journal.pagefile) {
        auto paging = read_answer<std::vector<std::string>>(room_script::read_paging());
        if (!paging) return std::unexpected("Couldn't turn off Windows' page file: " + paging.error());
        ctx_.journal.pagefile = *paging;
    }
    // The boot time and id recorded here let restarted_since_pending tell on a later run whether
    // the restart has happened.
    ctx_.journal.restart_pending = current_boot_time();
    ctx_.journal.restart_pending_id = current_boot_id();
    if (auto s = ctx_.save(); !s) return std::unexpected(s.error());
    // The journal is saved first, then the order, and only then is paging turned off.
    if (auto saved = save_plan(ctx_.order); !saved) return std::unexpected("Couldn't turn off Windows' page file: " + saved.error());
    // With no entries, the script writes an empty PagingFiles value.
    auto off = run_powershell(paging_files_script({}));
    if (!off) return std::unexpected("Couldn't turn off Windows' page file: " + off.error());
    return StepState::restart_needed;
}

}  // namespace

// A new Room is made on each call, so removed_ starts empty every run.
StepResult make_room(RunContext& ctx) { return Room(ctx).run(); }

}  // namespace uxa
