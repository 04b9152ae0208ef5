// The "startup" step (and the retry's): BitLocker's flag first, then Setup's
// files on the EFI partition, then the boot entries.
#include "os/clock.h"
#include "os/files.h"
#include "startup/arm_start.h"
#include "worker/settle.h"
#include "startup/env_block.h"
#include "startup/esp_access.h"
#include "startup/startup_files.h"
#include "survey/disk.h"
#include "util/utc_time.h"
#include "worker/steps.h"
#include "worker/steps/setup_image.h"

namespace uxa {

namespace {

// What the last start did with grubenv: GRUB sets uxa_armed to 0 when it takes the installer.
std::string last_start(const std::string& root) {
    auto bytes = os::read_file(root + "EFI\\uxa\\grubenv");
    if (!bytes) return "none";
    auto vars = read_env_block(*bytes);
    auto armed = vars.find("uxa_armed");
    return armed != vars.end() && armed->second == "0" ? "started" : "none";
}

}  // namespace

StepResult prepare_startup(RunContext& ctx) {
    Journal& j = ctx.journal;
    auto save = [&] { return ctx.save(); };
    auto disk = read_disk(static_cast<std::int32_t>(j.disk.value_or(ctx.order.test_disk.value_or(0))));
    if (!disk) return std::unexpected(disk.error());
    auto esp = find_esp(disk->partitions);
    if (!esp) return std::unexpected(std::string("This disk has no EFI system partition."));
    // The loaders and the image's identifier come from the setup partition, whose
    // read-back matched: the person's copy of the image may have moved or changed since.
    std::optional<IsoImage> image;
    if (!ctx.order.image.path.empty()) {
        auto device = setup_device(ctx);
        if (!device) return std::unexpected(device.error());
        auto iso = open_setup_image(*device, ctx.order.image.size);
        if (!iso) return std::unexpected(iso.error());
        image = std::move(*iso);
    }

    if (auto s = record_bitlocker(j, save, ctx.order.windows_letter); !s) return std::unexpected(s.error());
    // The installer reads what the earlier steps put on Shared and in the
    // registry: on the disk before anything arms it.
    std::vector<std::string> volumes;
    for (const auto& letter : {j.shared_letter, std::optional<std::string>(ctx.order.windows_letter)})
        if (letter && !letter->empty()) volumes.push_back(letter->substr(0, 1) + ":\\");
    if (auto s = settle(volumes); !s) return std::unexpected(s.error());

    // A test disk's EFI partition is reached through its own access path; the system's through mountvol.
    std::optional<EspPartition> partition;
    if (j.test) partition = EspPartition{static_cast<std::uint32_t>(disk->number), static_cast<std::uint32_t>(esp->number)};
    EspNote note = journal_esp_letter(j, save);
    auto drive = reach_esp(partition, note);
    if (!drive) return std::unexpected(drive.error());
    if (ctx.again) {
        j.last_start = last_start(drive->root());
        if (auto s = save(); !s) {
            (void)leave_esp(*drive, note);
            return std::unexpected(s.error());
        }
    }
    StartupFilesJob job{
        .root = drive->root(),
        .image = std::move(image),
        .transfer = bare_guid(j.shared_guid.value_or("")),
        .time = utc_text(os::unix_time()),
        .note = [&](std::string_view text) { ctx.detail("startup", text); },
    };
    auto files = put_startup_files(j, save, job);
    job.image.reset();  // lets go of the setup partition
    // A letter that can't be taken away stays recorded: the undo takes it.
    (void)leave_esp(*drive, note);
    if (!files) return std::unexpected(files.error());

    // A retry after a start that never reached the installer: the firmware
    // passed over the next-start entry, so Windows' own entry is handed over.
    Handover handover = ctx.again && j.last_start == "none" ? Handover::yes : Handover::decide;
    ArmJob arm{.esp_guid = esp->guid, .handover = handover, .save = save,
               .detail = [&](std::string_view text) { ctx.detail("startup", text); }};
    if (auto r = arm_start(j, arm); !r) return std::unexpected(r.error());
    return StepState::done;
}

}  // namespace uxa
