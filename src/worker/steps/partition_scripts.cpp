/*
 * Assembles PowerShell text from pieces the caller has already formatted. Nothing here quotes or
 * checks its inputs, so every text argument must come through ps_quote and every number must be in
 * decimal. The scripts that report a partition end with record_of_p, which prints one compressed
 * JSON object built from partinfo_fields for $p.
 */
#include "worker/steps/partition_scripts.h"

#include "survey/disk.h"

namespace uxa::partition_script {

namespace {

// Reads whatever $p holds when the script reaches this line, so every script that uses it must set
// $p first.
std::string record_of_p() {
    return "[pscustomobject]@{ " + std::string(partinfo_fields) + " } | ConvertTo-Json -Compress";
}

std::string set_partition(std::string_view disk, std::string_view number, std::string_view what) {
    return "Set-Partition -DiskNumber " + std::string(disk) + " -PartitionNumber " + std::string(number) + " " +
           std::string(what);
}

}  // namespace

std::string new_partition(std::string_view disk, std::string_view offset, std::string_view size,
                          std::string_view quoted_type) {
    std::string d(disk);
    // New-Partition's result is looked up again through Get-Partition by its number, so the record
    // shows the partition as Windows lists it after creation.
    return "$p = New-Partition -DiskNumber " + d + " -Offset " + std::string(offset) + " -Size " + std::string(size) +
           " -GptType " + std::string(quoted_type) + "\n$p = Get-Partition -DiskNumber " + d +
           " -PartitionNumber $p.PartitionNumber\n" + record_of_p();
}

std::string no_default_letter(std::string_view disk, std::string_view number) {
    return set_partition(disk, number, "-NoDefaultDriveLetter $true");
}

std::string format_shared(std::string_view disk, std::string_view number, std::string_view quoted_label,
                          std::string_view letter, std::string_view quoted_mount_point) {
    std::string mp(quoted_mount_point);
    // The letter is switched on and then set in two separate Set-Partition calls. A failed
    // BitLocker query counts as no encryption, and only a status other than FullyDecrypted turns
    // BitLocker off. The final 'ok' gives the caller JSON to read.
    return "$p = Get-Partition -DiskNumber " + std::string(disk) + " -PartitionNumber " + std::string(number) +
           "\nFormat-Volume -Partition $p -FileSystem NTFS -AllocationUnitSize 4096 -NewFileSystemLabel " +
           std::string(quoted_label) + " -Force -Confirm:$false | Out-Null\n" +
           set_partition(disk, number, "-NoDefaultDriveLetter $false") + "\n" +
           set_partition(disk, number, "-NewDriveLetter " + std::string(letter)) +
           "\n$s = $null\ntry { $s = [string](Get-BitLockerVolume -MountPoint " + mp +
           " -ErrorAction Stop).VolumeStatus } catch { $s = $null }\n"
           "if ($s -and $s -ne 'FullyDecrypted') { Disable-BitLocker -MountPoint " + mp +
           " | Out-Null }\n'ok' | ConvertTo-Json -Compress";
}

std::string partition_record(std::string_view disk, std::string_view quoted_guid) {
    // Only the first partition with a matching GUID is taken; when none matches, the script prints
    // JSON null and returns before record_of_p.
    return "$p = Get-Partition -DiskNumber " + std::string(disk) + " | Where-Object { $_.Guid -eq " +
           std::string(quoted_guid) + " } | Select-Object -First 1\nif (-not $p) { $null | ConvertTo-Json; return }\n" +
           record_of_p();
}

}  // namespace uxa::partition_script
