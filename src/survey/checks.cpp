// What the survey's facts mean for the person: the checks, in their order.
#include <cmath>

#include "survey/survey.h"
#include "util/text.h"

namespace uxa {

namespace {

// A binary gigabyte, used both to convert memory and for the fixed parts of the space figure.
constexpr std::uint64_t kGiB = 1ull << 30;

// The public help pages behind the RAID and BitLocker actions.
constexpr const char* kRaidHelp = "https://help.ubuntu.com/rst/";
constexpr const char* kRecoveryKeyHelp =
    "https://support.microsoft.com/windows/find-your-bitlocker-recovery-key-6b71ad27-0b89-ea08-f143-056f5ab347d6";

// The status values used in this file are "ok", "warn", "block" and "info".
Check make(std::string id, std::string title, std::string detail, std::string status,
           std::optional<CheckAction> action = std::nullopt) {
    return {std::move(id), std::move(title), std::move(detail), std::move(status), std::move(action)};
}

// Halves round up, as people expect (printf would round them to even).
std::string whole(double v) { return std::to_string(std::llround(v)); }
// Rounds to tenths first, then splits. 3.46 gives 35 tenths, which is "3.5"; 3.44 gives "3.4".
std::string one_decimal(double v) {
    long long tenths = std::llround(v * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    replace_all(text, from, to);
    return text;
}

// Without UEFI the check blocks. An unknown Secure Boot state reads as "Starts in UEFI mode", the
// same as off.
Check windows_check(const Survey& s) {
    if (s.uefi)
        return make("windows", s.windows, s.secure_boot == true ? "UEFI, and Secure Boot stays on" : "Starts in UEFI mode",
                    "ok");
    return make("windows", s.windows + " \u00b7 legacy BIOS startup",
                "Uxa installs alongside Windows on PCs that start in UEFI mode. This one starts in legacy BIOS mode.",
                "block");
}

// With no disk, the survey's error text is shown, or the fallback sentence when that text is
// absent or empty.
Check disk_check(const Survey& s) {
    if (!s.disk)
        return make("disk", "Couldn't read the disk layout",
                    s.error && !s.error->empty() ? *s.error : "Windows did not describe its disk.", "block");
    const Disk& d = *s.disk;
    // Drops a zero tenth: "512.0 GB" becomes "512 GB", while "476.9 GB" stays.
    std::string size = replaced(format_size(d.size), ".0 ", " ");
    std::string kind = s.media == "SSD" ? "SSD" : s.media == "HDD" ? "hard disk" : "disk";
    std::string description(trim(size + " " + s.disk_model + " " + kind));
    // RAID, then layout, then the Windows partition: the first failure is the one reported.
    if (iequals_ascii(d.bus_type, "RAID"))
        return make("disk", description,
                    "The disk is in RAID mode (Intel RST), which Linux can't see. Switch the storage mode to AHCI in "
                    "the firmware settings first.",
                    "block", CheckAction{"How to switch", kRaidHelp});
    if (!iequals_ascii(d.partition_style, "GPT"))
        return make("disk", description, "This disk uses the older MBR layout. Uxa installs alongside Windows on GPT disks.",
                    "block");
    if (!find_windows_partition(s.disk, s.windows_letter))
        return make("disk", description, "Setup couldn't find the Windows partition on this disk.", "block");
    // With an empty model the detail starts with the separator, which is cut, leaving only the bus
    // type, such as "NVMe".
    std::string detail = s.disk_model + " \u00b7 " + d.bus_type;
    if (detail.starts_with(" \u00b7 ")) detail = detail.substr(std::string_view(" \u00b7 ").size());
    return make("disk", size + " " + kind, detail, "ok");
}

// minimum comes from the caller (judge passes minimum_free). The check passes when the free space
// equals it.
Check space_check(const Survey& s, std::uint64_t image_size, std::uint64_t minimum) {
    std::string title = format_size(s.windows_free) + " free on " + s.windows_letter + ":";
    if (s.windows_free >= minimum) return make("space", title, "Windows keeps at least 20 GB", "ok");
    std::string detail = "Uxa needs at least " + format_size(minimum) + " free: " + format_size(40 * kGiB) +
                         " for Uxa, " + format_size(image_size) + " for the installer, and " + format_size(22 * kGiB) +
                         " Windows keeps. Free up " + format_size(minimum - s.windows_free) + " more.";
    // Turns "40.0 GB" into "40 GB" throughout the detail.
    return make("space", title, replaced(detail, ".0 GB", " GB"), "block",
                CheckAction{"Free up space", "ms-settings:storagesense"});
}

// m is in GiB. Below 3.5 it blocks with one decimal, below 7.5 it warns, and from 7.5 on it
// passes. 3.9 reads "4 GB memory" and warns; 7.6 reads "8 GB memory" and passes.
Check memory_check(const Survey& s) {
    double m = static_cast<double>(s.memory) / static_cast<double>(kGiB);
    if (m < 3.5) return make("memory", one_decimal(m) + " GB memory", "Uxa needs at least 4 GB of memory.", "block");
    std::string title = whole(m) + " GB memory";
    if (m < 7.5) return make("memory", title, "Uxa runs, but 8 GB or more makes it comfortable.", "warn");
    std::string_view cpu = s.cpu;
    // Keeps the CPU name before " w/ ", so "X w/ Y Graphics" shows as "X".
    if (auto w = cpu.find(" w/ "); w != std::string_view::npos) cpu = cpu.substr(0, w);
    return make("memory", title, std::string(trim(cpu)), "ok");
}

// Removes the marks and " Graphics", then folds whitespace runs into one space and drops leading
// and trailing space. "Foo(R)  Bar Graphics " becomes "Foo Bar".
std::string clean_gpu_name(std::string name) {
    replace_all(name, "(TM)", "");
    replace_all(name, "(R)", "");
    replace_all(name, " Graphics", "");
    std::string out;
    bool space = false;
    for (char c : name) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Names are joined with " + ". NVIDIA is detected on the raw name, ignoring case.
Check graphics_check(const Survey& s) {
    std::string title;
    bool nvidia = false;
    for (const auto& g : s.gpus) {
        if (!title.empty()) title += " + ";
        title += clean_gpu_name(g);
        nvidia = nvidia || to_lower_ascii(g).find("nvidia") != std::string::npos;
    }
    return make("graphics", title, nvidia ? "NVIDIA's driver is installed for you" : "Drivers are built in", "ok");
}

// Only a known AC connection counts as plugged in; an unknown AC state warns too. The percent is
// shown only when known.
Check power_check(const Survey& s) {
    if (s.power.ac == true) return make("power", "Plugged in", "", "ok");
    std::string title = "On battery";
    if (s.power.percent) title += " (" + std::to_string(*s.power.percent) + "%)";
    return make("power", title, "Plug in before installing: making room on the disk mustn't be interrupted.", "warn");
}

}  // namespace

// The checks come in a fixed order. Space is judged only when the disk was read, graphics only
// when adapters were found, and power only when a battery is present.
std::vector<Check> judge(const Survey& s, std::uint64_t image_size) {
    std::vector<Check> out;
    out.push_back(windows_check(s));
    out.push_back(disk_check(s));
    if (s.disk) out.push_back(space_check(s, image_size, minimum_free(image_size)));
    out.push_back(memory_check(s));
    if (!s.gpus.empty()) out.push_back(graphics_check(s));
    if (s.bitlocker && (*s.bitlocker == 1 || *s.bitlocker == 3 || *s.bitlocker == 5 || *s.bitlocker == 6))
        out.push_back(make("bitlocker", "BitLocker is on",
                           "Setup pauses it for the next two restarts, so Windows doesn't ask for your recovery key. "
                           "Keep the key handy anyway.",
                           "warn", CheckAction{"Find my recovery key", kRecoveryKeyHelp}));
    if (s.fast_startup)
        out.push_back(make("faststartup", "Fast Startup turns off",
                           "So Windows really shuts down, and Uxa can write to the Shared drive. Windows starts a few "
                           "seconds slower from off.",
                           "info"));
    if (s.power.battery) out.push_back(power_check(s));
    if (s.removable)
        out.push_back(make("removable", "Windows runs from a drive you can unplug",
                           "Uxa goes on that drive too, and starts only while it's plugged in: pick it from the PC's "
                           "start-up menu.",
                           "info"));
    if (s.pending_restart)
        out.push_back(make("restart", "Windows is waiting to finish an update",
                           "Restart Windows so the update completes, then open Setup again. Your download picks up "
                           "where it left off.",
                           "block", CheckAction{"Open Windows Update", "ms-settings:windowsupdate"}));
    return out;
}

// The message carries the survey, each check as written, and the minimum free bytes.
Json survey_message(const Survey& survey, const std::vector<Check>& checks, std::uint64_t minimum) {
    Json list = Json::array();
    for (const auto& c : checks) list.push_back(c.write());
    return {{"type", "survey"}, {"survey", survey.write()}, {"checks", list}, {"minimum", minimum}};
}

}  // namespace uxa
