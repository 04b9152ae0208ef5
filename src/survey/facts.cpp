// Reading the survey's facts: registry, firmware, memory, graphics, power,
// environment, and the one disk script. No step stops the survey.
#include <algorithm>

#include "os/env.h"
#include "os/hardware.h"
#include "runner/limited.h"
#include "runner/runner.h"
#include "survey/survey.h"
#include "util/text.h"

namespace uxa {

namespace {

using os::RegRoot;

constexpr std::string_view kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A missing or unparsable build reads as 0, which skips the rename. With build 22631, "Windows 10
// Pro" becomes "Windows 11 Pro", and then " " plus DisplayVersion is appended.
void read_windows(Survey& s) {
    auto build = reg_string(RegRoot::local_machine, kCurrentVersion, "CurrentBuild");
    s.build = build ? parse_u32(*build).value_or(0) : 0;
    auto name = reg_string(RegRoot::local_machine, kCurrentVersion, "ProductName");
    s.windows = name ? *name : "Windows";
    // Windows 11 still calls itself Windows 10 in ProductName.
    if (s.build >= 22000) replace_all(s.windows, "Windows 10", "Windows 11");
    if (auto display = reg_string(RegRoot::local_machine, kCurrentVersion, "DisplayVersion"))
        s.windows += " " + *display;
}

std::uint64_t read_memory() {
    // A zero value, or one whose byte count would overflow 64 bits, falls back to the total
    // physical memory, and otherwise to 0.
    if (auto kib = os::installed_memory_kib(); kib && *kib > 0 && *kib <= UINT64_MAX / 1024) return *kib * 1024;
    return os::total_physical_memory().value_or(0);
}

// Skips software adapters and empty names. Names are trimmed after UTF-8 repair, exact duplicates
// are dropped, and the first-seen order is kept.
std::vector<std::string> read_gpus() {
    std::vector<std::string> out;
    auto adapters = os::graphics_adapters();
    if (!adapters) return out;
    for (const auto& a : *adapters) {
        if (a.flags & os::kAdapterSoftware) continue;
        std::string name(trim(repair_utf8(a.description)));
        if (name.empty() || std::find(out.begin(), out.end(), name) != out.end()) continue;
        out.push_back(std::move(name));
    }
    return out;
}

// A failed status read leaves every field at its default.
Power read_power() {
    Power p;
    auto st = os::power_status();
    if (!st) return p;
    // ac is set only for 1 or 0; any other status leaves it unset.
    if (st->ac_line_status == 1) p.ac = true;
    else if (st->ac_line_status == 0) p.ac = false;
    // A battery_flag of 128 or 255 counts as no battery.
    p.battery = st->battery_flag != 128 && st->battery_flag != 255;
    // Percentages above 100 leave percent unset.
    if (st->battery_life_percent <= 100) p.percent = st->battery_life_percent;
    return p;
}

// A missing variable or one that is not valid UTF-8 gives an empty string.
std::string env_text(std::string_view name) {
    auto v = os::env(name);
    return v && is_valid_utf8(*v) ? *v : std::string();
}

// On failure only the error text is stored, and the other disk facts keep their defaults.
void read_disk_facts(Survey& s) {
    auto answer = read_answer_within<DiskAnswer>(disk_survey_script(), kReadingLimit);
    if (!answer) {
        s.error = answer.error();
        return;
    }
    // The bus type is read before the disk is moved into the survey.
    s.removable = iequals_ascii(answer->disk.bus_type, "USB");
    s.disk = std::move(answer->disk);
    s.disk_model = trim(answer->model);
    s.media = answer->media;
    s.windows_free = answer->windows_free;
    s.bitlocker = answer->bitlocker;
    s.full_name = answer->full_name ? std::string(trim(*answer->full_name)) : std::string();
}

}  // namespace

// Each optional fact sits in its own try/catch, so its failure gives an empty or null field
// instead of ending the script. The depth of 5 reaches the partitions nested inside disk.
std::string disk_survey_script() {
    return "$letter = $env:SystemDrive.Substring(0, 1)\n"
           "$part = Get-Partition -DriveLetter $letter\n"
           "$d = Get-Disk -Number $part.DiskNumber\n"
           "$v = Get-Volume -DriveLetter $letter\n" +
           partitions_script("$d.Number") +
           "\n"
           "$media = ''\n"
           "try { $media = [string](Get-PhysicalDisk | Where-Object { $_.DeviceId -eq [string]$d.Number } | "
           "Select-Object -First 1).MediaType } catch { $media = '' }\n"
           "$bl = $null\n"
           "try { $bl = (New-Object -ComObject Shell.Application).NameSpace($env:SystemDrive + '\\').Self."
           "ExtendedProperty('System.Volume.BitLockerProtection') } catch { $bl = $null }\n"
           "$fn = $null\n"
           "try { $fn = (Get-LocalUser -Name $env:USERNAME -ErrorAction Stop).FullName } catch { $fn = $null }\n"
           "[pscustomobject]@{ disk=" +
           std::string(disk_object_script()) +
           "; model=[string]$d.FriendlyName; media=$media; windows_free=[uint64]$v.SizeRemaining; bitlocker=$bl; "
           "full_name=$fn } | ConvertTo-Json -Depth 5 -Compress";
}

Survey read_survey() {
    Survey s;
    read_windows(s);
    s.uefi = os::firmware_type() == 2u;
    // A missing registry value leaves secure_boot unset, not false.
    if (auto sb = reg_dword(RegRoot::local_machine, "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State",
                            "UEFISecureBootEnabled"))
        s.secure_boot = *sb == 1;
    s.memory = read_memory();
    if (auto cpu = reg_string(RegRoot::local_machine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                              "ProcessorNameString"))
        s.cpu = trim(*cpu);
    s.pending_restart =
        reg_key_exists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending") ||
        reg_key_exists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired");
    // True only when the value exists and equals 1.
    s.fast_startup = reg_dword(RegRoot::local_machine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power",
                               "HiberbootEnabled") == 1u;
    // An unset SystemDrive reads as "C:"; an empty one as "C".
    std::string drive = os::env("SystemDrive").value_or("C");
    s.windows_letter = drive.substr(0, 1);
    s.computer = env_text("COMPUTERNAME");
    s.user = env_text("USERNAME");
    s.gpus = read_gpus();
    s.power = read_power();
    read_disk_facts(s);
    return s;
}

// Without an image_size hook the image counts as 0 bytes. The message is built before the survey
// is moved into store.
void survey_pc(const SurveyHooks& hooks) {
    Survey survey = read_survey();
    std::uint64_t image = hooks.image_size ? hooks.image_size() : 0;
    auto checks = judge(survey, image);
    Json message = survey_message(survey, checks, minimum_free(image));
    if (hooks.store) hooks.store(std::move(survey));
    if (hooks.post) hooks.post(message);
}

}  // namespace uxa
