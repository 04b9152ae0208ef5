// The settings step: the disk read again for its EFI partition, then the
// transfer record and the installer's answers written onto Shared.
#include "os/hash.h"
#include "survey/disk.h"
#include "transfer/record.h"
#include "transfer/write_transfer.h"
#include "util/text.h"
#include "worker/steps.h"

namespace uxa {

namespace {

// "{5B1E...}" -> "5b1e...": the form the new system's tools compare.
std::string bare_guid(std::string_view guid) {
    if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') guid = guid.substr(1, guid.size() - 2);
    return to_lower_ascii(guid);
}

}  // namespace

StepResult write_settings(RunContext& ctx) {
    const Journal& j = ctx.journal;
    auto disk = read_disk(static_cast<std::int32_t>(j.disk.value_or(0)));
    if (!disk) return std::unexpected(disk.error());
    auto esp = find_esp(disk->partitions);
    if (!esp) return std::unexpected(std::string("This disk has no EFI system partition."));

    PartitionGuids guids;
    guids.esp = bare_guid(esp->guid);
    guids.windows = bare_guid(j.windows_guid.value_or(""));
    // Uxa's partition is the first that the partitions step made.
    guids.uxa = j.created.empty() ? std::string() : bare_guid(j.created.front());
    guids.setup = bare_guid(j.setup_guid.value_or(""));
    guids.shared = bare_guid(j.shared_guid.value_or(""));

    std::string root = ctx.shared_root();
    if (root.empty()) return std::unexpected(std::string("Setup doesn't know the Shared drive's letter."));
    // The answers' bytes are journaled first: only they mean the installer is yet to run.
    ctx.journal.answers_sha256 =
        os::sha256_hex(render_autoinstall(ctx.order.region, ctx.order.account, ctx.order.password_hash));
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    auto written = write_transfer({ctx.order, root, guids, j.moved, ctx.copied, ctx.exported});
    if (!written) return std::unexpected(written.error());
    return StepState::done;
}

}  // namespace uxa
