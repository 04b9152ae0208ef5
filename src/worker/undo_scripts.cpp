/*
 * Builds the PowerShell texts the undo runs: removing a partition by GUID, turning System Restore
 * off, growing Windows' partition back, and counting files on a partition. Values arrive already
 * formatted, and the shared helper puts the matching partition in $p for the lines after it.
 */
#include "worker/undo_scripts.h"

namespace uxa::undo_script {

namespace {

// Sets $p to each partition on the disk whose Guid matches; later lines read its Size and
// PartitionNumber.
std::string partition_by_guid(std::string_view disk, std::string_view quoted_guid) {
    return "$p = Get-Partition -DiskNumber " + std::string(disk) + " | Where-Object { $_.Guid -eq " +
           std::string(quoted_guid) + " }";
}

}  // namespace

std::string remove_partition(std::string_view disk, std::string_view quoted_guid) {
    return "Get-Partition -DiskNumber " + std::string(disk) + " | Where-Object { $_.Guid -eq " +
           std::string(quoted_guid) + " } | Remove-Partition -Confirm:$false";
}

std::string disable_restore(std::string_view quoted_root) {
    return "Disable-ComputerRestore -Drive " + std::string(quoted_root);
}

std::string grow_back(std::string_view disk, std::string_view quoted_guid, std::string_view size) {
    // Resizes only while the partition is smaller than the recorded size, so it never shrinks and
    // a rerun does nothing.
    return partition_by_guid(disk, quoted_guid) + "\nif ($p.Size -lt " + std::string(size) +
           ") { Resize-Partition -DiskNumber " + std::string(disk) + " -PartitionNumber $p.PartitionNumber -Size " +
           std::string(size) + " }";
}

std::string grow_to_max(std::string_view disk, std::string_view quoted_guid) {
    // Grows to the largest size Windows allows (SizeMax), again only when smaller.
    return partition_by_guid(disk, quoted_guid) + "\n$max = (Get-PartitionSupportedSize -DiskNumber " +
           std::string(disk) + " -PartitionNumber $p.PartitionNumber).SizeMax\nif ($p.Size -lt $max) { " +
           "Resize-Partition -DiskNumber " + std::string(disk) + " -PartitionNumber $p.PartitionNumber -Size $max }";
}

std::string count_files(std::string_view disk, std::string_view quoted_guid, std::string_view quoted_folder) {
    // Prints 0 without a partition or a letter root such as "D:\"; otherwise counts root files
    // singly and files within top-level folders recursively, skipping the given folder and both
    // system folders.
    return partition_by_guid(disk, quoted_guid) + " | Select-Object -First 1\n"
           "if (-not $p) { 0 | ConvertTo-Json; return }\n"
           "$root = @($p.AccessPaths | Where-Object { $_ -match '^[A-Z]:\\\\$' }) | Select-Object -First 1\n"
           "if (-not $root) { 0 | ConvertTo-Json; return }\n"
           "$skip = @(" + std::string(quoted_folder) + ", 'System Volume Information', '$RECYCLE.BIN')\n"
           "$n = 0\n"
           "foreach ($e in Get-ChildItem -LiteralPath $root -Force) {\n"
           "  if ($skip -contains $e.Name) { continue }\n"
           "  if ($e.PSIsContainer) { $n += @(Get-ChildItem -LiteralPath $e.FullName -Recurse -Force -File).Count } "
           "else { $n += 1 }\n"
           "}\n"
           "$n | ConvertTo-Json";
}

}  // namespace uxa::undo_script
