// The disk that holds Windows and its partitions, as Windows describes them
// through PowerShell, and the two lookups every later step relies on.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace uxa {

// GPT type GUID texts; compared whole (38 characters) ignoring ASCII case.
inline constexpr std::string_view kBasicDataType = "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}";
inline constexpr std::string_view kEspType = "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}";
inline constexpr std::string_view kLinuxDataType = "{0fc63daf-8483-4772-8e79-3d69d8477de4}";

struct Partition {
    std::int32_t number = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string gpt_type;  // empty on an MBR disk
    std::string guid;      // empty on an MBR disk
    std::optional<std::string> drive_letter;

    static Partition read(const Fields& f);
    Json write() const;
};

struct Disk {
    std::int32_t number = 0;
    std::uint64_t size = 0;
    std::string partition_style;  // "GPT", "MBR" or "RAW"
    std::string bus_type;         // NVMe, SATA, USB, RAID, ...
    std::uint64_t logical_sector_size = 0;
    std::vector<Partition> partitions;

    static Disk read(const Fields& f);
    Json write() const;
};

// One partition as the worker follows it through a change.
struct PartInfo {
    std::int32_t number = 0;
    std::string guid;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::vector<std::string> access_paths;

    static PartInfo read(const Fields& f);
    Json write() const;
};

// Script pieces shared by read_disk and the survey's own disk script:
// the partition list of a disk (an array even for one partition), and the Disk
// object built from the disk in $d and the list in $parts.
std::string partitions_script(std::string_view disk_number_expr);
std::string_view disk_object_script();

// Reads disk number through PowerShell; the error is the runner's text.
std::expected<Disk, std::string> read_disk(std::int32_t number);
// The script that read_disk runs (the simulated PC answers this exact text).
std::string read_disk_script(std::int32_t number);

// Goes inside "[pscustomobject]@{ ... }" to describe the partition in $p as a PartInfo.
inline constexpr std::string_view partinfo_fields =
    "number=[int]$p.PartitionNumber; guid=[string]$p.Guid; offset=[uint64]$p.Offset; size=[uint64]$p.Size; "
    "access_paths=@($p.AccessPaths | Where-Object { $_ })";

bool is_gpt_type(std::string_view text, std::string_view type);
// The basic-data partition whose drive letter is windows_letter (ASCII case ignored).
std::optional<Partition> find_windows_partition(const std::optional<Disk>& disk, std::string_view windows_letter);
std::optional<Partition> find_esp(const std::vector<Partition>& partitions);

}  // namespace uxa
