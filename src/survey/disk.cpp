/*
 * Converts disk and partition records to and from JSON fields, and builds the PowerShell text that
 * describes a disk. read_disk runs read_disk_script through read_answer_within with kReadingLimit
 * and parses the answer as a Disk. The partition-list and disk-object pieces are shared with the
 * survey's own script, so both produce the same Disk fields. find_windows_partition and find_esp
 * then search the parsed partition lists by GPT type text.
 */
#include "survey/disk.h"

#include "runner/limited.h"
#include "runner/runner.h"
#include "util/text.h"

namespace uxa {

namespace {
// An absent value is written as JSON null rather than left out.
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

// The braced values follow the member order of Partition, so reordering either breaks the other.
Partition Partition::read(const Fields& f) {
    return {f.get<std::int32_t>("number"),     f.get<std::uint64_t>("offset"), f.get<std::uint64_t>("size"),
            f.get<std::string>("gpt_type"),    f.get<std::string>("guid"),
            f.get<std::optional<std::string>>("drive_letter")};
}

// Uses the same keys as read, so a written Partition reads back unchanged.
Json Partition::write() const {
    return {{"number", number}, {"offset", offset},        {"size", size},
            {"gpt_type", gpt_type}, {"guid", guid}, {"drive_letter", optional_text(drive_letter)}};
}

Disk Disk::read(const Fields& f) {
    return {f.get<std::int32_t>("number"),
            f.get<std::uint64_t>("size"),
            f.get<std::string>("partition_style"),
            f.get<std::string>("bus_type"),
            f.get<std::uint64_t>("logical_sector_size"),
            f.get<std::vector<Partition>>("partitions")};
}

Json Disk::write() const {
    Json parts = Json::array();
    for (const auto& p : partitions) parts.push_back(p.write());
    return {{"number", number},
            {"size", size},
            {"partition_style", partition_style},
            {"bus_type", bus_type},
            {"logical_sector_size", logical_sector_size},
            {"partitions", parts}};
}

PartInfo PartInfo::read(const Fields& f) {
    return {f.get<std::int32_t>("number"), f.get<std::string>("guid"), f.get<std::uint64_t>("offset"),
            f.get<std::uint64_t>("size"), f.get<std::vector<std::string>>("access_paths")};
}

Json PartInfo::write() const {
    return {{"number", number}, {"guid", guid}, {"offset", offset}, {"size", size}, {"access_paths", access_paths}};
}

// The @() wrap keeps a single partition an array. A DriveLetter of 0 means no letter, which leaves
// drive_letter null.
std::string partitions_script(std::string_view disk_number_expr) {
    // Get-Partition raises on a disk without partitions (a new test disk); that is an empty list.
    return "$parts = @(Get-Partition -DiskNumber " + std::string(disk_number_expr) +
           " -ErrorAction SilentlyContinue | ForEach-Object { $l = $null; if ([int]$_.DriveLetter -ne 0) "
           "{ $l = [string]$_.DriveLetter }; [pscustomobject]@{ number=[int]$_.PartitionNumber; "
           "offset=[uint64]$_.Offset; size=[uint64]$_.Size; gpt_type=[string]$_.GptType; guid=[string]$_.Guid; "
           "drive_letter=$l } })";
}

std::string_view disk_object_script() {
    return "[pscustomobject]@{ number=[int]$d.Number; size=[uint64]$d.Size; "
           "partition_style=[string]$d.PartitionStyle; bus_type=[string]$d.BusType; "
           "logical_sector_size=[uint64]$d.LogicalSectorSize; partitions=$parts }";
}

// For disk 2, the script sets $d from Get-Disk -Number 2, builds $parts for disk 2, and prints the
// object as compressed JSON, four levels deep to reach the partition fields.
std::string read_disk_script(std::int32_t number) {
    std::string n = std::to_string(number);
    return "$d = Get-Disk -Number " + n + "\n" + partitions_script(n) + "\n" + std::string(disk_object_script()) +
           " | ConvertTo-Json -Depth 4 -Compress";
}

std::expected<Disk, std::string> read_disk(std::int32_t number) {
    return read_answer_within<Disk>(read_disk_script(number), kReadingLimit);
}

// Needs the full 38-character braced form, so a bare GUID or an empty MBR type never matches.
bool is_gpt_type(std::string_view text, std::string_view type) {
    return text.size() == 38 && iequals_ascii(text, type);
}

// Returns the first basic-data partition with that letter, in list order. A missing disk gives
// nothing.
std::optional<Partition> find_windows_partition(const std::optional<Disk>& disk, std::string_view windows_letter) {
    if (!disk) return std::nullopt;
    for (const auto& p : disk->partitions)
        if (is_gpt_type(p.gpt_type, kBasicDataType) && p.drive_letter && iequals_ascii(*p.drive_letter, windows_letter))
            return p;
    return std::nullopt;
}

// The first ESP in list order wins.
std::optional<Partition> find_esp(const std::vector<Partition>& partitions) {
    for (const auto& p : partitions)
        if (is_gpt_type(p.gpt_type, kEspType)) return p;
    return std::nullopt;
}

}  // namespace uxa
