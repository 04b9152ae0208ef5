// The stand-in PowerShell's answers to the scripts the undo sends: removing
// Setup's partitions, giving Windows its space back, counting the person's
// files on Shared, reaching the EFI partition, and turning Windows' own
// features (BitLocker, Fast Startup, System Restore, the page file) back on.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "disk_model.h"
#include "os/sim/pc.h"
#include "runner/runner.h"
#include "standin.h"
#include "startup/esp_access.h"
#include "startup/fast_startup_script.h"
#include "util/text.h"
#include "worker/steps/paging.h"
#include "worker/undo_scripts.h"

namespace uxa::sim {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1048576;

using namespace disk_model;

// Where a partition's files live in the PC's folder.
std::string volume_dir(const Json& part) {
    // The PC's folder comes from pc_dir, falling back to the working folder when it has none.
    std::string dir = pc_dir().value_or(".");
    std::string letter = text_of(part, "letter");
    // A lettered partition is reached through its drive folder, and only the first character of
    // the letter is used, so "E:" and "E" both give drives/E.
    if (!letter.empty()) return dir + "/drives/" + letter.substr(0, 1);
    // An unlettered partition uses its GUID in lower case with the braces stripped, so "{AB-CD}"
    // becomes volumes/ab-cd.
    std::string guid = to_lower_ascii(text_of(part, "guid"));
    guid.erase(std::remove(guid.begin(), guid.end(), '{'), guid.end());
    guid.erase(std::remove(guid.begin(), guid.end(), '}'), guid.end());
    return dir + "/volumes/" + guid;
}

// The largest size the partition can have: up to the next partition, or the
// disk's end less the space GPT keeps there.
std::uint64_t supported_max(const Json& disk, const Json& part) {
    std::uint64_t start = number_of(part, "offset");
    // One MiB is held back at the disk's end for GPT.
    std::uint64_t limit = number_of(disk, "size") - kMiB;
    for (const auto& p : disk["partitions"]) {
        std::uint64_t o = number_of(p, "offset");
        // Only partitions that start after this one can cap it; this one and any earlier ones have
        // offsets at or below start. Example: a 10240 MiB disk, this partition at 1 MiB and the
        // next at 5000 MiB give min(10239, 5000) - 1 = 4999 MiB.
        if (o > start) limit = std::min(limit, o);
    }
    // When nothing lies past start, the answer is 0 rather than a wrapped-around size.
    return limit > start ? limit - start : 0;
}

// Builds PowerShell's wording for a lookup by the named property that finds no partition.
ToolResult no_partition(std::string_view what) {
    return ps_fail("No MSFT_Partition objects found with property '" + std::string(what) +
                   "'. Verify the value of the property and retry.");
}

ToolResult remove_partition(Json& pc, const Captures& c) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return no_partition("DiskNumber");
    auto at = find_by_guid(*disk, c.at("guid"));
    // A missing GUID counts as success with no output, so removing the same partition twice does
    // not fail.
    if (!at) return ps_text("");  // Where-Object passes nothing on: nothing to remove
    freeze_numbers(*disk);
    const Json& part = (*disk)["partitions"][*at];
    // Every filesystem step reports into ec and is not checked, so a partition whose folders or
    // files are already gone is still removed from the model.
    std::error_code ec;
    // The partition's files, raw bytes and letter go with it, and what Windows knew of its volume.
    fs::remove_all(volume_dir(part), ec);
    fs::remove_all(disk_model::volume_files(text_of(part, "guid")), ec);
    fs::remove(disk_model::raw_file(text_of(part, "guid")), ec);
    std::string letter = text_of(part, "letter");
    if (!letter.empty()) {
        // BitLocker state is keyed by the bare letter, without the colon.
        if (pc.contains("bitlocker") && pc["bitlocker"].is_object()) pc["bitlocker"].erase(letter.substr(0, 1));
        for (const char* kept : {"file_attributes", "protected_folders"}) {
            if (!pc.contains(kept) || !pc[kept].is_object()) continue;
            Json& attrs = pc[kept];
            for (auto it = attrs.begin(); it != attrs.end();)
                it = iequals_ascii(it.key().substr(0, 2), letter.substr(0, 1) + ":") ? attrs.erase(it) : std::next(it);
            // A table that ends up empty is removed entirely rather than left as {}.
            if (attrs.empty()) pc.erase(kept);
        }
    }
    (*disk)["partitions"].erase(*at);
    return ps_text("");
}

ToolResult resize(Json& pc, const Captures& c, std::optional<std::uint64_t> wanted) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return no_partition("DiskNumber");
    auto at = find_by_guid(*disk, c.at("guid"));
    if (!at) return ps_fail("Cannot bind argument to parameter 'PartitionNumber' because it is null.");
    Json& part = (*disk)["partitions"][*at];
    std::uint64_t max = supported_max(*disk, part);
    std::uint64_t size = wanted.value_or(max);
    // The partition never shrinks: a size at or below the current one succeeds and changes
    // nothing.
    if (number_of(part, "size") >= size) return ps_text("");
    // Example: max 7 GiB, current 6 GiB, wanted 8 GiB fails here; wanted 6.5 GiB is stored. With
    // no size given, size equals max and so always passes this check.
    if (size > max) return ps_fail("Size Not Supported");
    part["size"] = size;
    return ps_text("");
}

// Files directly in the root or anywhere below its folders, but not Setup's own
// folder or Windows' hidden ones.
ToolResult count_files(Json& pc, const Captures& c) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    // An unknown disk, unknown GUID or unlettered partition counts as zero files rather than an
    // error.
    if (!disk) return ps_json(0);
    auto at = find_by_guid(*disk, c.at("guid"));
    if (!at || text_of((*disk)["partitions"][*at], "letter").empty()) return ps_json(0);
    std::string root = volume_dir((*disk)["partitions"][*at]);
    std::uint64_t n = 0;
    std::error_code ec;
    // A root that cannot be opened leaves ec set and yields no entries, so the count is 0.
    for (const auto& e : fs::directory_iterator(root, ec)) {
        std::string name = e.path().filename().string();
        // The captured folder name, System Volume Information and $RECYCLE.BIN are skipped only at
        // the root, in any case. Example: a.txt plus Docs holding two files and a subfolder with
        // one file gives 4.
        if (iequals_ascii(name, c.at("folder")) || iequals_ascii(name, "System Volume Information") ||
            iequals_ascii(name, "$RECYCLE.BIN"))
            continue;
        if (e.is_directory()) {
            for (const auto& f : fs::recursive_directory_iterator(e.path(), ec))
                if (f.is_regular_file()) ++n;
        } else {
            // Any top-level entry that is not a directory counts as one file.
            ++n;
        }
    }
    return ps_json(n);
}

ToolResult esp_number(Json& pc, const Captures& c) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return no_partition("DiskNumber");
    // The first partition in list order whose type is the EFI system partition GUID, compared
    // case-insensitively, is reported by its partition number from partition_number, not by its
    // list index.
    for (std::size_t i = 0; i < (*disk)["partitions"].size(); ++i)
        if (iequals_ascii(text_of((*disk)["partitions"][i], "type"), "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}"))
            return ps_text(std::to_string(partition_number(*disk, i)) + "\r\n");
    // A disk with no such partition gives empty output, not an error.
    return ps_text("");
}

// Giving a partition a drive letter, or taking it away; the letter's folder
// then leads to the partition's files.
ToolResult access_path(Json& pc, const Captures& c, bool add) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return no_partition("DiskNumber");
    auto at = find_by_number(*disk, c.at("number"));
    if (!at) return no_partition("PartitionNumber");
    const std::string& path = c.at("path");
    // Only the form "X:\" is accepted: exactly three characters, with a colon and a backslash.
    if (path.size() != 3 || path[1] != ':' || path[2] != '\\') return ps_fail("The parameter is incorrect.");
    std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    Json& part = (*disk)["partitions"][*at];
    std::string link = pc_dir().value_or(".") + "/drives/" + letter;
    std::error_code ec;
    if (add) {
        // Adding checks the letter against every partition on every disk, not just this one.
        for (const auto& d : pc["disks"])
            for (const auto& p : d["partitions"])
                if (iequals_ascii(text_of(p, "letter"), letter)) return ps_fail("The access path is already in use.");
        std::string target = volume_dir(part);
        fs::create_directories(target, ec);
        // The drive folder is made a symlink to the partition's volume folder, so files written
        // under the letter land with the partition. Failures are left in ec and ignored.
        fs::create_directory_symlink(target, link, ec);
        part["letter"] = letter;
    } else {
        // Removal succeeds only when the partition holds exactly this letter.
        if (!iequals_ascii(text_of(part, "letter"), letter)) return ps_fail("The access path is not valid.");
        part.erase("letter");
        if (fs::is_symlink(link, ec)) fs::remove(link, ec);
    }
    return ps_text("");
}

std::string system_letter() {
    const char* drive = std::getenv("SystemDrive");
    // The first character of SystemDrive, so "D:" gives "D"; it falls back to "C" when the
    // variable is unset or empty.
    return drive && *drive ? std::string(1, drive[0]) : "C";
}

ToolResult resume_bitlocker(Json& pc, const Captures&) {
    Json& bl = pc["bitlocker"];
    for (auto it = bl.begin(); it != bl.end(); ++it)
        if (iequals_ascii(it.key().substr(0, 1), system_letter()) && it->is_object()) {
            (*it)["protection"] = 1;
            it->erase("reboot_count");  // resumed: the suspension's restarts no longer count
        }
    return ps_text("");
}

// Without a drive named, the script names the system drive.
ToolResult disable_restore(Json& pc, const Captures& c) {
    std::string letter = system_letter();
    // An empty root capture also falls back to the system drive.
    if (c.contains("root") && !c.at("root").empty())
        letter = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c.at("root")[0]))));
    pc["restore"]["protection"][letter] = false;
    return ps_text("");
}

ToolResult fast_startup(Json& pc, const Captures& c) {
    auto value = parse_u32(c.at("value"));
    // A value that parse_u32 rejects gets PowerShell's conversion error, and the registry is left
    // untouched.
    if (!value) return ps_fail("Cannot convert value to type System.UInt32.");
    // registry_key takes keys with the short HKLM prefix, which is why it is added here.
    registry_key(pc, "HKLM\\" + std::string(undo_script::kPowerKey))["HiberbootEnabled"] = *value;
    return ps_text("");
}

ToolResult paging_files(Json& pc, const Captures& c) {
    Json values = Json::array();
    // Captures v1, v2, … are collected until the first missing number, so the order of the entries
    // is kept.
    for (int i = 1; c.contains("v" + std::to_string(i)); ++i) values.push_back(c.at("v" + std::to_string(i)));
    std::string key = kMemoryManagementKey;
    // The key is given in the same HKLM form as fast_startup uses.
    replace_all(key, "HKEY_LOCAL_MACHINE", "HKLM");
    // The value is stored as a multi-string list; zero captures store an empty list.
    registry_key(pc, key)["PagingFiles"] = Json{{"multi", values}};
    return ps_text("");
}

// The undo's own script texts, with captures where its values go.
const std::string kDisk = "{{n:disk}}", kGuid = "{{q:guid}}";

ScriptRegistrar r1("remove_partition", undo_script::remove_partition(kDisk, kGuid), remove_partition);
ScriptRegistrar r2("grow_back", undo_script::grow_back(kDisk, kGuid, "{{n:size}}"), [](Json& pc, const Captures& c) {
    // The captured size is read as a whole number of bytes.
    return resize(pc, c, std::stoull(c.at("size")));
});
ScriptRegistrar r3("grow_to_max", undo_script::grow_to_max(kDisk, kGuid),
                   [](Json& pc, const Captures& c) { return resize(pc, c, std::nullopt); });
ScriptRegistrar r4("count_files", undo_script::count_files(kDisk, kGuid, "{{q:folder}}"), count_files);
ScriptRegistrar r5("esp_number", esp_script::esp_number(kDisk), esp_number);
ScriptRegistrar r6("add_access_path", esp_script::access_path("Add", kDisk, "{{n:number}}", "{{q:path}}"),
                   [](Json& pc, const Captures& c) { return access_path(pc, c, true); });
ScriptRegistrar r7("remove_access_path", esp_script::access_path("Remove", kDisk, "{{n:number}}", "{{q:path}}"),
                   [](Json& pc, const Captures& c) { return access_path(pc, c, false); });
ScriptRegistrar r8("resume_bitlocker", std::string(undo_script::kResumeBitLocker), resume_bitlocker);
// Two patterns map to disable_restore: this one names no drive and so leaves root uncaptured, and
// the next one captures it.
ScriptRegistrar r9("disable_restore", std::string(undo_script::kDisableRestore), disable_restore);
ScriptRegistrar r11("disable_restore", undo_script::disable_restore("{{q:root}}"), disable_restore);
ScriptRegistrar r10("fast_startup", undo_script::fast_startup("{{n:value}}"), fast_startup);

// PagingFiles with up to four entries.
std::string paging_pattern(int n) {
    std::vector<std::string> marks;
    // Each marker is unique, so every entry can be found again after the real script is built.
    for (int i = 1; i <= n; ++i) marks.push_back("@@" + std::to_string(i) + "@@");
    std::string s = paging_files_script(marks);
    // The marker is replaced along with its single quotes, so the capture stands for the whole
    // quoted value.
    for (int i = 1; i <= n; ++i) replace_all(s, "'@@" + std::to_string(i) + "@@'", "{{q:v" + std::to_string(i) + "}}");
    return s;
}
// One pattern is made per entry count from 0 to 4, because each count yields a different script
// text.
ScriptRegistrar p0("paging_files", paging_pattern(0), paging_files);
ScriptRegistrar p1("paging_files", paging_pattern(1), paging_files);
ScriptRegistrar p2("paging_files", paging_pattern(2), paging_files);
ScriptRegistrar p3("paging_files", paging_pattern(3), paging_files);
ScriptRegistrar p4("paging_files", paging_pattern(4), paging_files);

}  // namespace

}  // namespace uxa::sim
