// The PowerShell scripts of the partitions and image steps. Each takes its
// values already formatted (numbers in decimal, texts through ps_quote), so the
// simulated PC builds its patterns from the very same texts.
#pragma once

#include <string>
#include <string_view>

namespace uxa::partition_script {

// New-Partition, then the new partition's record (PartInfo) as Windows reports it.
std::string new_partition(std::string_view disk, std::string_view offset, std::string_view size,
                          std::string_view quoted_type);
std::string no_default_letter(std::string_view disk, std::string_view number);
// Formats Shared as NTFS, gives it its letter, and stops an encryption Windows started by itself.
std::string format_shared(std::string_view disk, std::string_view number, std::string_view quoted_label,
                          std::string_view letter, std::string_view quoted_mount_point);
// The record (PartInfo) of the partition with this GUID, or null.
std::string partition_record(std::string_view disk, std::string_view quoted_guid);

}  // namespace uxa::partition_script
