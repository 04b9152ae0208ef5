/*
 * Produces two diagnostic reports as text. firmware_report reads the firmware's boot variables,
 * plus a partition GUID obtained through a PowerShell script. It lists the boot order and options,
 * adds a line on what a first run would do, and also writes the text to a file. handover_test
 * copies a boot store and its logs into a scratch folder under Setup's protected state directory.
 * It then has HandoverTest run hand_over twice and restore_windows_entry against that copy, with
 * an in-memory journal that is never saved. Loader paths and the display order are checked after
 * each step, and the scratch folder is deleted before and after the run.
 */
#include "startup/diagnostics.h"

#include <cstdio>

#include "os/drives.h"
#include "os/env.h"
#include "os/files.h"
#include "os/protected_dir.h"
#include "runner/runner.h"
#include "startup/boot_entries.h"
#include "startup/firmware_boot.h"
#include "startup/startup_files.h"
#include "startup/startup_mode.h"
#include "util/text.h"

namespace uxa {

// Two PowerShell lines: the first finds the disk number of the system drive's partition. The
// second gives the GUID of the first partition on that disk whose GPT type equals the constant,
// cast to a string.
std::string esp_guid_script() {
    return "$d = (Get-Partition -DriveLetter $env:SystemDrive.Substring(0,1)).DiskNumber\n"
           "[string](Get-Partition -DiskNumber $d | Where-Object { $_.GptType -eq "
           "'{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}' } | Select-Object -First 1).Guid";
}

std::string firmware_report(const std::string& file) {
    auto guid = run_powershell(esp_guid_script());
    // When the script fails, the GUID stays empty and the report goes on; windows_first_loader
    // then receives the empty text.
    std::string esp = guid ? bare_guid(*guid) : "";
    std::string report;
    if (auto boot = read_firmware_boot()) {
        report = "EFI partition " + esp + "\nBootCurrent " + boot_name(boot->current) + "\nBootOrder ";
        // Entries are joined by commas with no leading comma; for example three entries give
        // "a,b,c".
        for (std::size_t i = 0; i < boot->order.size(); ++i) report += (i ? "," : "") + boot_name(boot->order[i]);
        report += "\n";
        for (const auto& [n, o] : boot->options)
            report += boot_name(n) + " " + o.description + " partition=" + o.partition.value_or("-") +
                      " path=" + o.path.value_or("-") + "\n";
        // A returned loader selects the handover line; none selects the BootNext line.
        if (auto loader = windows_first_loader(*boot, esp))
            report += "prefers Windows' entry over " + *loader + ": the first run would hand over (if that file is there)\n";
        else
            report += "follows its order: the first run uses BootNext alone\n";
    } else {
        report = "The firmware's variables couldn't be read (run as administrator, on a UEFI PC).\n";
    }
    (void)os::write_file_atomic(file, report);
    return report;
}

namespace {

// Words are separated by single spaces with none leading or trailing; an empty vector gives an
// empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

// Every bcdedit call goes through bcd against the store copy, so report_ logs each command, marked
// when it fails. check appends an ok or FAIL line and returns the result, so later checks still
// run and are logged after a failure.
class HandoverTest {
public:
    explicit HandoverTest(std::string copy) : copy_(std::move(copy)) {}

    std::string run();

private:
    Answer bcd(const std::vector<std::string>& args) {
        auto r = run_bcdedit(copy_, args);
        report_ += "\n$ bcdedit " + joined(args) + (r ? "" : "  (failed)") + "\n";
        return r;
    }
    bool check(bool ok, std::string_view name, const std::string& shown) {
        report_ += std::string(ok ? "ok  " : "FAIL") + " " + std::string(name) + " " + shown + "\n";
        return ok;
    }
    // Gives none when bcdedit fails or the listing has no loader path. order() gives an empty
    // vector on failure, which run treats as unreadable.
    std::optional<std::string> bootmgr_path() {
        auto r = bcd({"/enum", "{bootmgr}", "/v"});
        return r ? loader_path_of(*r) : std::nullopt;
    }
    std::vector<std::string> order() {
        auto r = bcd({"/enum", "{fwbootmgr}", "/v"});
        return r ? display_order_of(*r) : std::vector<std::string>{};
    }

    std::string copy_;
    std::string report_;
};

std::string HandoverTest::run() {
    auto path0 = bootmgr_path();
    auto order0 = order();
    auto order_text = [](const std::vector<std::string>& o) { return "[" + joined(o) + "]"; };
    // Only this first check stops the run. Passing it needs both a path and a non-empty order, and
    // later lines dereference path0 on that basis.
    if (!check(path0 && !order0.empty(), "read Windows' entry and the order",
               path0.value_or("(none)") + " " + order_text(order0))) {
        report_ += "Stopped: bcdedit couldn't read the copy. Run this as administrator.\n";
        return report_;
    }
    Journal j;
    BcdRunner runner = [this](const std::vector<std::string>& a) { return bcd(a); };
    // The journal j exists only in memory, yet hand_over and restore_windows_entry still fill and
    // read its fields.
    SaveJournal unsaved = [] { return SaveResult{}; };  // a store copy: nothing to journal
    // The first handover should point {bootmgr} at the door's loader and record the new Windows
    // entry in j.windows_entry.
    auto first = hand_over(j, kDoorLoader, runner, unsaved);
    check(first.has_value(), "the handover", first ? "done" : first.error());
    auto path1 = bootmgr_path();
    check(path1 == std::optional<std::string>(kDoorLoader), "Windows' entry starts Uxa's door", path1.value_or("(none)"));
    std::optional<std::string> entry_path;
    if (j.windows_entry)
        if (auto r = bcd({"/enum", *j.windows_entry, "/v"})) entry_path = loader_path_of(*r);
    // The new entry must start the loader that {bootmgr} had before, path0.
    check(entry_path == path0, "the Windows entry starts Windows", entry_path.value_or("(none)") + " = " + *path0);
    auto order1 = order();
    bool after = false;
    // Looks at adjacent pairs for Windows Boot Manager followed immediately by the new entry,
    // compared case-insensitively; for example order [{bootmgr} X other] passes when X is the
    // entry.
    for (std::size_t i = 0; j.windows_entry && i + 1 < order1.size(); ++i)
        if (is_windows_boot_manager(order1[i]) &&
            iequals_ascii(order1[i + 1], *j.windows_entry))
            after = true;
    check(after, "the Windows entry is right after Windows' own", order_text(order1));
    auto entry = j.windows_entry;
    // A second handover must create nothing new: the same entry id and an unchanged order.
    auto second = hand_over(j, kDoorLoader, runner, unsaved);
    auto order2 = order();
    check(second && j.windows_entry == entry && order2 == order1, "done again, nothing more is made", order_text(order2));
    auto undone = restore_windows_entry(j, runner, unsaved);
    auto path3 = bootmgr_path();
    check(undone && path3 == path0, "undone: Windows' entry as it was", path3.value_or("(none)"));
    auto order3 = order();
    check(order3 == order0, "undone: the order as it was", order_text(order3));
    // Passes when no entry was recorded; otherwise enumerating the entry must fail.
    bool gone = !entry || !bcd({"/enum", *entry});
    check(gone, "undone: the Windows entry is gone", entry.value_or("(none)"));
    return report_;
}

}  // namespace

std::string handover_test(const std::string& store) {
    // Any path containing \efi\microsoft\boot\, in any case, is refused, so only a copy is ever
    // edited.
    if (to_lower_ascii(store).find("\\efi\\microsoft\\boot\\") != std::string::npos)
        return "That's a start-up store in use. Give a copy of one.\n";
    // The scratch folder lies in the folder only administrators can change: TEMP
    // is the person's word, and Windows' own Temp lets every account make entries.
    auto state = os::protected_state_dir();
    if (!state) return "Setup has no folder of its own to work in (" + state.error() + ").\n";
    const std::string dir = os::join_path(*state, "handover-test");
    (void)os::delete_tree(dir);
    (void)os::create_directories(dir);
    const std::string copy = os::join_path(dir, "BCD");
    auto bytes = os::read_file(store);
    // written starts as an error carrying the read failure and becomes the write's result only
    // when the read worked, so a single check covers both failures.
    std::expected<void, std::string> written = std::unexpected(bytes ? std::string() : bytes.error());
    if (bytes) written = os::write_file_atomic(copy, *bytes);
    if (!written) {
        (void)os::delete_tree(dir);
        return "Couldn't copy " + store + " (" + written.error() + ").\n";
    }
    // The store's .LOG, .LOG1 and .LOG2 files are copied alongside when they can be read; missing
    // ones are skipped and write failures ignored.
    for (const char* suffix : {"LOG", "LOG1", "LOG2"})
        if (auto log = os::read_file(store + "." + suffix)) (void)os::write_file_atomic(copy + "." + suffix, *log);
    std::string report = HandoverTest(copy).run();
    (void)os::delete_tree(dir);
    return report;
}

// Thin aliases that forward to the two reports.
std::string test_firmware(const std::string& file) { return firmware_report(file); }
std::string test_handover(const std::string& store) { return handover_test(store); }

}  // namespace uxa
