/*
 * Creates the three partitions the room step planned and readies Shared. Each creation is
 * journaled before and after Windows is asked: `creating` holds the planned partition while the
 * script runs, and the new GUID moves into `created` as soon as Windows reports it. An undo can
 * therefore find a partition even when the checks after it fail. Once all three exist, their GUIDs
 * are saved, then Shared's letter, and finally the hidden .uxa-setup folder is made with
 * restricted access.
 */
#include "worker/steps/partitions.h"

#include "os/drives.h"
#include "os/files.h"
#include "os/protected_dir.h"
#include "runner/runner.h"
#include "worker/steps.h"
#include "worker/steps/partition_scripts.h"

namespace uxa {

namespace {

// With no disk in the journal yet, disk 0 is used.
std::string disk_of(const RunContext& ctx) { return std::to_string(ctx.journal.disk.value_or(0)); }

}  // namespace

std::expected<PartInfo, std::string> create_partition(RunContext& ctx, std::uint64_t offset, std::uint64_t size,
                                                      std::string_view type) {
    if (ctx.cancelled()) return std::unexpected(std::string(kCancelled));
    ctx.journal.creating = PlannedPartition{offset, size, std::string(type)};
    // Saved before New-Partition runs, so a cut during creation still leaves a record of what was
    // being made.
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    auto made = read_answer<PartInfo>(partition_script::new_partition(disk_of(ctx), std::to_string(offset),
                                                                      std::to_string(size), ps_quote(type)));
    auto refused = [](const std::string& detail) {
        return std::unexpected("Windows couldn't create a partition for Uxa (" + detail + ").");
    };
    if (!made) return refused(made.error());
    ctx.journal.created.push_back(made->guid);
    ctx.journal.creating.reset();
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    // Checked only after the GUID is saved, so a misplaced partition is still journaled as
    // created. The size may be larger than planned but never smaller.
    if (made->offset != offset || made->size < size)
        return std::unexpected(std::string("Windows placed a new partition somewhere other than planned."));
    // Only basic data partitions lose their default drive letter; the Linux data partition is left
    // as Windows created it.
    if (is_gpt_type(type, kBasicDataType)) {
        auto r = run_powershell(partition_script::no_default_letter(disk_of(ctx), std::to_string(made->number)));
        if (!r) return refused(r.error());
    }
    return *made;
}

std::optional<char> free_shared_letter(std::uint32_t in_use) {
    // Bit n stands for the letter 'A' + n, so S is bit 18. For example, in_use 0x40004 (C and S
    // taken) gives T. A, B and C are never offered.
    for (char c : std::string_view("STUVWXYZDEFGHIJKLMNOPQR"))
        if (!(in_use & (1u << (c - 'A')))) return c;
    return std::nullopt;
}

std::expected<char, std::string> prepare_shared(RunContext& ctx, const PartInfo& shared) {
    auto letter = free_shared_letter(os::logical_drives());
    if (!letter) return std::unexpected(std::string("There's no free drive letter for the Shared drive."));
    std::string l(1, *letter);
    auto r = run_powershell(partition_script::format_shared(disk_of(ctx), std::to_string(shared.number),
                                                            ps_quote("Shared"), l, ps_quote(l + ":")));
    if (!r) return std::unexpected("Couldn't prepare the Shared drive: " + r.error());
    return *letter;
}

StepResult make_partitions(RunContext& ctx) {
    // The room step leaves the layout it planned; the partitions go where it said.
    const auto& layout = ctx.layout;
    if (!layout) return std::unexpected(std::string("Setup lost track of where Uxa's partitions go."));
    // Created in the order Uxa's, setup, Shared. A failure stops at that partition and leaves the
    // earlier ones in `created`.
    auto uxa = create_partition(ctx, layout->uxa.offset, layout->uxa.size, kLinuxDataType);
    if (!uxa) return std::unexpected(uxa.error());
    auto setup = create_partition(ctx, layout->setup.offset, layout->setup.size, kBasicDataType);
    if (!setup) return std::unexpected(setup.error());
    auto shared = create_partition(ctx, layout->shared.offset, layout->shared.size, kBasicDataType);
    if (!shared) return std::unexpected(shared.error());
    // The setup and Shared GUIDs are saved together only once all three partitions exist.
    ctx.journal.setup_guid = setup->guid;
    ctx.journal.shared_guid = shared->guid;
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());

    auto letter = prepare_shared(ctx, *shared);
    if (!letter) return std::unexpected(letter.error());
    ctx.journal.shared_letter = std::string(1, *letter);
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());

    // It will hold the Wi-Fi keys: only the person may read it, and nobody
    // else but administrators write it; the window exports the browsers as the person.
    std::string folder = ctx.shared_root() + ".uxa-setup";
    auto made = os::make_owned_folder(folder, os::PersonMay::read);
    // The browsers folder is made only if its parent was; the person may change it, while the
    // parent they may only read.
    if (made) made = os::make_owned_folder(os::join_path(folder, "browsers"), os::PersonMay::change);
    if (!made) return std::unexpected("Couldn't write to the Shared drive: " + made.error());
    // Hidden so the person doesn't trip over it; nothing depends on it.
    (void)run_tool("attrib.exe", {"+h", "+s", folder});
    return StepState::done;
}

}  // namespace uxa
