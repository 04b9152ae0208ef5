/*
 * Builds the PowerShell texts of the room and restore steps by joining the caller's
 * already-formatted values into fixed script text; nothing here runs them. Most scripts end in
 * ConvertTo-Json so the caller reads a single JSON value. The since stamp that measure emits is
 * meant to be handed back to blocking_file, so only Defrag events logged after the measure are
 * considered.
 */
#include "worker/steps/room_scripts.h"

#include "runner/runner.h"
#include "survey/disk.h"
#include "worker/steps/paging.h"

namespace uxa::room_script {

// again=true puts Update-HostStorageCache first, so the figures come from a freshly reread disk.
// since is written in round-trip ('o') form for blocking_file to parse back.
std::string measure(std::string_view quoted_letter, bool again) {
    std::string l(quoted_letter);
    return std::string(again ? "Update-HostStorageCache\n" : "") + "$p = Get-Partition -DriveLetter " + l +
           "\n$sys = Get-Partition -DriveLetter $env:SystemDrive.Substring(0,1)\n$v = Get-Volume -DriveLetter " + l +
           "\n$since = [DateTime]::Now.ToString('o')\n"
           "$s = Get-PartitionSupportedSize -DiskNumber $p.DiskNumber -PartitionNumber $p.PartitionNumber\n"
           "[pscustomobject]@{ disk=[int]$p.DiskNumber; system_disk=[int]$sys.DiskNumber; guid=[string]$p.Guid; "
           "number=[int]$p.PartitionNumber; min=[uint64]$s.SizeMin; size=[uint64]$p.Size; "
           "free=[uint64]$v.SizeRemaining; volume=[string]$v.Path; since=$since } | ConvertTo-Json -Compress";
}

// size is inserted as given, so it must already be decimal bytes. The partition is then fetched
// again by disk and number, so the answer shows its size after the resize.
std::string shrink(std::string_view disk, std::string_view number, std::string_view size) {
    std::string d(disk), n(number);
    return "Resize-Partition -DiskNumber " + d + " -PartitionNumber " + n + " -Size " + std::string(size) +
           "\n$p = Get-Partition -DiskNumber " + d + " -PartitionNumber " + n + "\n[pscustomobject]@{ " +
           std::string(partinfo_fields) + " } | ConvertTo-Json -Compress";
}

// Polls up to 15 times, 200 ms apart (about 3 s), for the earliest Defrag event 259 since the
// stamp whose volume, with the trailing backslash trimmed, matches. The answer is that event's
// path, or null if none turned up.
std::string blocking_file(std::string_view quoted_since, std::string_view quoted_volume) {
    return "$since = [DateTime]::Parse(" + std::string(quoted_since) +
           ", $null, [Globalization.DateTimeStyles]::RoundtripKind).ToLocalTime()\n"
           "$vol = ([string]" + std::string(quoted_volume) + ").TrimEnd('\\')\n"
           "$path = $null\n"
           "for ($i = 0; $i -lt 15 -and $null -eq $path; $i++) {\n"
           "  $e = Get-WinEvent -FilterHashtable @{ LogName = 'Application'; ProviderName = 'Microsoft-Windows-Defrag'; "
           "Id = 259; StartTime = $since } -ErrorAction SilentlyContinue | "
           "Where-Object { ([string]$_.Properties[1].Value).TrimEnd('\\') -eq $vol } | "
           "Sort-Object TimeCreated | Select-Object -First 1\n"
           "  if ($e) { $path = [string]$e.Properties[2].Value } else { Start-Sleep -Milliseconds 200 }\n"
           "}\n"
           "ConvertTo-Json -InputObject $path -Compress";
}

std::string remove_item(std::string_view quoted_path) {
    return "Remove-Item -LiteralPath " + std::string(quoted_path) + " -Force";
}

// Removes only the shadow copies whose VolumeName equals this drive's volume path.
std::string remove_restore_points(std::string_view quoted_letter) {
    return "$v = (Get-Volume -DriveLetter " + std::string(quoted_letter) +
           ").Path\nGet-CimInstance -ClassName Win32_ShadowCopy | Where-Object { $_.VolumeName -eq $v } | "
           "Remove-CimInstance";
}

// @() with Where-Object drops empty entries and keeps an array even for zero or one value.
std::string read_paging() {
    return "$v = [Microsoft.Win32.Registry]::GetValue(" + ps_quote(kMemoryManagementKey) +
           ", 'PagingFiles', $null)\nConvertTo-Json -InputObject @($v | Where-Object { $_ }) -Compress";
}

// A missing value comes back as null, which [bool] turns into false.
std::string restore_protection() {
    return "$c = Get-ItemPropertyValue -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SPP\\Clients' "
           "-Name '{09F7EDC5-294E-4180-AF6A-FB0E6A0E9513}' -ErrorAction SilentlyContinue\n"
           "[bool]$c | ConvertTo-Json";
}

std::string enable_restore(std::string_view quoted_root) {
    return "Enable-ComputerRestore -Drive " + std::string(quoted_root);
}

// The finally block puts back the old frequency, or removes the value if there was none. Success
// is judged by the restore-point count growing, not by the cmdlet's own result.
std::string checkpoint() {
    return "$k = 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore'\n"
           "$n = 'SystemRestorePointCreationFrequency'\n"
           "$old = (Get-ItemProperty -Path $k -Name $n -ErrorAction SilentlyContinue).$n\n"
           "try {\n"
           "  Set-ItemProperty -Path $k -Name $n -Type DWord -Value 0\n"
           "  $before = @(Get-ComputerRestorePoint).Count\n"
           "  Checkpoint-Computer -Description 'Before Uxa Setup' -RestorePointType MODIFY_SETTINGS\n"
           "  $after = @(Get-ComputerRestorePoint).Count\n"
           "} finally {\n"
           "  if ($null -eq $old) { Remove-ItemProperty -Path $k -Name $n -ErrorAction SilentlyContinue }\n"
           "  else { Set-ItemProperty -Path $k -Name $n -Type DWord -Value $old }\n"
           "}\n"
           "($after -gt $before) | ConvertTo-Json";
}

}  // namespace uxa::room_script
