// The stand-in PowerShell's answers to the partitions and image steps:
// New-Partition (which can be told to place a partition elsewhere), turning
// off default letters, formatting and lettering Shared (where Windows may start
// encrypting the new volume by itself), and a partition's record by GUID.
// Also attrib.exe, which marks a path hidden and system.
#include <algorithm>

#include "disk_model.h"
#include "os/sim/pc.h"
#include "runner/runner.h"
#include "standin.h"
#include "survey/disk.h"
#include "util/text.h"
#include "worker/steps/partition_scripts.h"

namespace uxa::sim {

namespace {

using namespace disk_model;

constexpr std::uint64_t kMiB = 1048576;

ToolResult no_disk(std::string_view n) {
    return ps_fail("No MSFT_Disk objects found with property 'Number' equal to '" + std::string(n) +
                   "'.  Verify the value of the property and retry.");
}

ToolResult no_partition() {
    return ps_fail("No MSFT_Partition objects found with property 'PartitionNumber'. Verify the value of the property and retry.");
}

// Access paths hold "X:\" when the partition is lettered, plus the volume path for basic data and
// EFI types; other types list only their letter, if any.
Json record(const Json& disk, std::size_t at) {
    const Json& p = disk["partitions"][at];
    Json paths = Json::array();
    std::string letter = text_of(p, "letter");
    if (!letter.empty()) paths.push_back(letter + ":\\");
    // Windows mounts the volumes it knows: basic data and the EFI partition.
    if (is_gpt_type(text_of(p, "type"), kBasicDataType) || is_gpt_type(text_of(p, "type"), kEspType))
        paths.push_back(volume_path(text_of(p, "guid")));
    return {{"number", partition_number(disk, at)},
            {"guid", text_of(p, "guid")},
            {"offset", number_of(p, "offset")},
            {"size", number_of(p, "size")},
            {"access_paths", paths}};
}

// faults.partition_shift: bytes Windows adds to a new partition's offset.
std::uint64_t shift(const Json& pc) {
    // The shift is 0 unless faults.partition_shift is an unsigned number.
    const Json& f = pc.contains("faults") ? pc["faults"] : Json();
    return f.is_object() && f.contains("partition_shift") && f["partition_shift"].is_number_unsigned()
               ? f["partition_shift"].get<std::uint64_t>()
               : 0;
}

// Places the partition at the requested offset plus the fault shift, e.g. offset 1073741824 with
// shift 4096 lands at 1073745920. Overlap is tested with half-open ranges, so a partition may
// start exactly where another ends.
ToolResult new_partition(Json& pc, const Captures& c) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return no_disk(c.at("disk"));
    std::uint64_t offset = std::stoull(c.at("offset")) + shift(pc), size = std::stoull(c.at("size"));
    std::uint64_t end = offset + size;
    // The disk's final MiB stays unusable; an end equal to size minus 1 MiB still fits.
    if (end > number_of(*disk, "size") - kMiB) return ps_fail("Not enough available capacity.");
    for (const auto& p : (*disk)["partitions"]) {
        std::uint64_t o = number_of(p, "offset"), e = o + number_of(p, "size");
        if (offset < e && o < end) return ps_fail("Not enough available capacity.");
    }
    // Numbers are frozen before the insert so existing partitions keep theirs when positions
    // shift; the new one takes the highest number plus 1, e.g. 1, 2, 4 gives 5.
    freeze_numbers(*disk);
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < (*disk)["partitions"].size(); ++i) number = std::max(number, partition_number(*disk, i));
    Json part = {{"guid", new_guid()}, {"type", to_lower_ascii(c.at("type"))}, {"offset", offset}, {"size", size},
                 {"number", number + 1}};
    auto& parts = (*disk)["partitions"];
    std::size_t at = 0;
    while (at < parts.size() && number_of(parts[at], "offset") < offset) ++at;
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), part);
    return ps_json(record(*disk, at));
}

ToolResult no_default_letter(Json& pc, const Captures& c) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return no_disk(c.at("disk"));
    auto at = find_by_number(*disk, c.at("number"));
    if (!at) return no_partition();
    (*disk)["partitions"][*at]["no_default_letter"] = true;
    return ps_text("");
}

// faults.auto_encrypt: Windows starts encrypting every new NTFS volume.
bool auto_encrypt(const Json& pc) {
    const Json& f = pc.contains("faults") ? pc["faults"] : Json();
    return f.is_object() && f.value("auto_encrypt", false);
}

ToolResult format_shared(Json& pc, const Captures& c) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return no_disk(c.at("disk"));
    auto at = find_by_number(*disk, c.at("number"));
    if (!at) return no_partition();
    std::string letter = c.at("letter");
    // The letter must be one character and the mount that letter with a colon, e.g. S and S:;
    // anything else is a parameter error.
    if (letter.size() != 1 || c.at("mount") != letter + ":") return ps_fail("The parameter is incorrect.");
    // A letter already used on any disk is refused before the partition is changed.
    if (partition_by_letter(pc, letter[0])) return ps_fail("The requested access path is already in use.");
    Json& part = (*disk)["partitions"][*at];
    part["file_system"] = "NTFS";
    part["label"] = c.at("label");
    part["used"] = 0;
    // Formatting removes the no_default_letter mark, and add_letter then creates the files folder
    // and the drives link.
    part.erase("no_default_letter");
    add_letter(part, letter[0]);
    // With auto_encrypt the new volume is recorded as encrypting with protection 0, replacing any
    // earlier entry for that letter.
    if (auto_encrypt(pc)) pc["bitlocker"][letter] = {{"status", "EncryptionInProgress"}, {"protection", 0}};
    // Get-BitLockerVolume, then Disable-BitLocker on a volume that isn't plain.
    Json& bl = pc["bitlocker"];
    // Any recorded status other than FullyDecrypted becomes FullyDecrypted; a letter with no entry
    // stays without one.
    if (bl.contains(letter) && text_of(bl[letter], "status") != "FullyDecrypted") bl[letter]["status"] = "FullyDecrypted";
    return ps_json("ok");
}

ToolResult partition_record(Json& pc, const Captures& c) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return no_disk(c.at("disk"));
    auto at = find_by_guid(*disk, c.at("guid"));
    // An unknown GUID answers JSON null rather than failing.
    if (!at) return ps_json(nullptr);
    return ps_json(record(*disk, *at));
}

// attrib.exe +h +s PATH: the listing then shows the entry hidden and system.
ToolResult attrib(Json& pc, const std::vector<std::string>& args) {
    // Only the exact form +h +s PATH is handled; any other arguments exit 1 with a message on
    // stderr.
    if (args.size() != 3 || args[0] != "+h" || args[1] != "+s")
        return {1, "", "attrib: this use is not simulated.\r\n"};
    std::string host = host_path(args[2]);
    std::error_code ec;
    if (!std::filesystem::exists(host, ec)) return {1, "File not found - " + args[2] + "\r\n", ""};
    bool dir = std::filesystem::is_directory(host, ec);
    // Keyed by the path as given, not the host path; a directory records 0x16 and a file 0x26.
    pc["file_attributes"][args[2]] = {{"attributes", (dir ? 0x10 : 0x20) | 0x2 | 0x4}};
    return {0, "", ""};
}

const std::string kDisk = "{{n:disk}}";

// Each pattern renders the step's own script with named capture slots in place of its arguments,
// so a script the step sends matches and its values arrive in Captures under those names.
ScriptRegistrar s1("new_partition",
                   partition_script::new_partition(kDisk, "{{n:offset}}", "{{n:size}}", "{{q:type}}"), new_partition);
ScriptRegistrar s2("no_default_letter", partition_script::no_default_letter(kDisk, "{{n:number}}"), no_default_letter);
ScriptRegistrar s3("format_shared",
                   partition_script::format_shared(kDisk, "{{n:number}}", "{{q:label}}", "{{w:letter}}", "{{q:mount}}"),
                   format_shared);
ScriptRegistrar s4("partition_record", partition_script::partition_record(kDisk, "{{q:guid}}"), partition_record);
ToolRegistrar t1("attrib.exe", attrib);

}  // namespace

}  // namespace uxa::sim
