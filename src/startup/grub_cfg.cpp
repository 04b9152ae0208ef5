/*
 * Renders GRUB scripts from tables of lines. Each Line carries a tab depth, its text and a When
 * condition; render keeps the lines whose condition holds for the given Flags. image_finder_cfg
 * searches for the image by filesystem UUID and otherwise starts Windows. setup_cfg reads the
 * grubenv flags, uses up the armed flag and chainloads shim or Windows. door_cfg finds its own
 * partition and hands over to Setup's folder, Uxa or Windows. finder_identifier reads the
 * identifier back out of a finder, and the shared kNothingStarted lines end the failure paths with
 * exit.
 */
#include "startup/grub_cfg.h"

#include <initializer_list>
#include <optional>


namespace uxa {

namespace {

enum class When { always, marker, no_bitlocker, bitlocker, own_menu, identified };

// tabs is the line's indent depth in tab characters.
struct Line {
    int tabs;
    std::string_view text;
    When when = When::always;
};

// Every When except always reads one of these; no_bitlocker and bitlocker read the same field in
// opposite ways.
struct Flags {
    bool marker = false, bitlocker = false, own_menu = false, identified = false;
};

bool holds(When w, const Flags& f) {
    switch (w) {
        case When::always: return true;
        case When::marker: return f.marker;
        case When::no_bitlocker: return !f.bitlocker;
        case When::bitlocker: return f.bitlocker;
        case When::own_menu: return f.own_menu;
        case When::identified: return f.identified;
    }
    // Reached only for a value outside the enum, which then drops the line.
    return false;
}

// A line {2, "boot"} renders as two tabs, "boot" and a line feed; a bitlocker line is dropped when
// bitlocker is false, and the line is left out whole.
std::string render(std::initializer_list<Line> lines, const Flags& f) {
    std::string out;
    for (const auto& l : lines) {
        if (!holds(l.when, f)) continue;
        out.append(static_cast<std::size_t>(l.tabs), '\t');
        out += l.text;
        out += '\n';
    }
    return out;
}

// Five lines, used by index 0 to 4 in two scripts; the exit hands control back to the firmware.
constexpr std::string_view kNothingStarted[] = {
    "# Nothing started: not the image's own menu (its installer would",
    "# offer itself there), but the firmware's next choice.",
    "echo \"Uxa Setup couldn't start Uxa or Windows from here. If this PC doesn't go on by itself, restart it and pick "
    "Windows in its start-up menu.\"",
    "sleep 6",
    "exit",
};

}  // namespace

// Inside single quotes GRUB takes the text as it stands, so a quote can't appear there and the
// text is refused. Empty text, control bytes and bytes at 0x7F or above are refused too;
// "AB12-CD34" gives "'AB12-CD34'".
std::optional<std::string> grub_word(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c == '\'' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
    return "'" + std::string(text) + "'";
}

std::string image_finder_cfg(const std::optional<std::string>& identifier, bool bitlocker) {
    const auto word = identifier ? grub_word(*identifier) : std::nullopt;
    // Without a usable word this line has no identifier, but it is then never rendered, because
    // identified is false.
    const std::string search = "if search --no-floppy --fs-uuid --set=root " + word.value_or("") + "; then";
    const auto& n = kNothingStarted;
    // A rejected identifier drops the whole search block, so the script goes straight to its
    // Windows fallback.
    Flags f{.bitlocker = bitlocker, .identified = word.has_value()};
    // uxa_door is set only by the door script, so an empty value means this file was started
    // directly and starts Windows from its own device in cmdpath, or exits when BitLocker is on.
    return render({
        {0, "# Uxa Setup's start, written by Uxa Setup: the setup partition holds"},
        {0, "# Uxa's installer image; found by the image's identifier, its own menu"},
        {0, "# runs and reads uxa-setup.cfg beside this file."},
        {0, search, When::identified},
        {1, "set prefix=($root)/boot/grub", When::identified},
        {1, "configfile $prefix/grub.cfg", When::identified},
        {0, "fi", When::identified},
        {0, "# No image, or its menu ended. The door that sourced this file goes on"},
        {0, "# to Windows itself; otherwise Windows starts from this partition."},
        {0, "if [ -z \"${uxa_door}\" ]; then"},
        {1, "set uxa_dev=\"\""},
        {1, "regexp --set=1:uxa_dev '^(\\([^)]+\\))' \"${cmdpath}\""},
        {1, "# GRUB gives a loader $root's device, not the file's: Windows stops without it.", When::no_bitlocker},
        {1, "set root=\"${uxa_dev}\"", When::no_bitlocker},
        {1, "if chainloader \"${uxa_dev}/EFI/Microsoft/Boot/bootmgfw.efi\"; then", When::no_bitlocker},
        {2, "boot", When::no_bitlocker},
        {1, "fi", When::no_bitlocker},
        {1, "# BitLocker protects Windows' drive: Windows started from here would", When::bitlocker},
        {1, "# ask for its recovery key, so the firmware starts it, as its next choice.", When::bitlocker},
        {1, "exit", When::bitlocker},
        {1, n[0]}, {1, n[1]}, {1, n[2]}, {1, n[3]}, {1, n[4]},
        {0, "fi"},
    }, f);
}

// Both "--set=root 'AB12'; then" and the bare "--set=root AB12; then" give "AB12".
std::optional<std::string> finder_identifier(std::string_view finder) {
    constexpr std::string_view kSearch = "--fs-uuid --set=root ";
    auto at = finder.find(kSearch);
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = finder.substr(at + kSearch.size());
    // Quoted as grub_word writes it; bare as older finders wrote it.
    auto id = rest.starts_with('\'') ? rest.substr(1, rest.find('\'', 1) - 1) : rest.substr(0, rest.find_first_of("; \t\r\n"));
    // An empty identifier, for example "--set=root ; then", also gives nothing.
    if (id.empty() || (rest.starts_with('\'') && rest.find('\'', 1) == std::string_view::npos)) return std::nullopt;
    return std::string(id);
}

// time and transfer are inserted as the caller formats them; no_marker turns on the marker lines,
// which also start Uxa when the repair menu and shim are both on the EFI partition.
std::string setup_cfg(std::string_view time, bool bitlocker, bool no_marker, std::string_view transfer) {
    const std::string written = "# Written by Uxa Setup on " + std::string(time) + ". The Uxa image's startup menu sources";
    // Written bare after '=', so GRUB reads transfer exactly as given.
    const std::string transfer_line = "set uxa_transfer=" + std::string(transfer);
    const auto& n = kNothingStarted;
    // bitlocker swaps the Windows chainload for an exit, leaving Windows to the firmware's next
    // choice.
    Flags f{.marker = no_marker, .bitlocker = bitlocker};
    // The armed branch writes uxa_armed=0 back before doing anything else and boots nothing
    // itself: it only exports uxa_transfer, so control returns to the menu that sourced this file.
    // With no device in uxa_cfg, only the nothing-started lines run.
    return render({
        {0, written},
        {0, "# this when it starts on a PC Setup prepared, with ${uxa_cfg} naming this"},
        {0, "# folder. The grubenv beside it says what the start is for:"},
        {0, "#   uxa_armed=1      Setup prepared Uxa's installer: it runs, once"},
        {0, "#   uxa_installed=1  an install finished: Uxa's own loader starts"},
        {0, "#   neither          Windows starts"},
        {0, "# The installer reads Setup's answers from the Shared partition named"},
        {0, "# below (its hidden .uxa-setup folder)."},
        {0, "#"},
        {0, "# Kernel arguments for the installer and for Uxa (nomodeset for a display"},
        {0, "# that stays dark, a serial console for tests) go on a line of their"},
        {0, "# own, here or at the end of this file:"},
        {0, "#   set uxa_args=\"nomodeset\""},
        {0, ""},
        {0, "set uxa_efi_dev=\"\""},
        {0, "regexp --set=1:uxa_efi_dev '^(\\([^)]+\\))' \"${uxa_cfg}\""},
        {0, "set uxa_armed=\"\""},
        {0, "set uxa_installed=\"\""},
        {0, "if [ -f \"${uxa_cfg}/grubenv\" ]; then"},
        {1, "load_env -f \"${uxa_cfg}/grubenv\" uxa_armed uxa_installed"},
        {0, "fi"},
        {0, "if [ \"${uxa_armed}\" = 1 ]; then"},
        {1, "# Taken once, even if this start fails: the next one is Uxa or Windows."},
        {1, "set uxa_armed=0"},
        {1, "if save_env -f \"${uxa_cfg}/grubenv\" uxa_armed; then true; fi"},
        {1, transfer_line},
        {1, "export uxa_transfer"},
        {0, "elif [ -n \"${uxa_efi_dev}\" ]; then"},
        {1, "set uxa_start=windows"},
        {1, "if [ \"${uxa_installed}\" = 1 ]; then"},
        {2, "set uxa_start=uxa"},
        {1, "fi"},
        {1, "# Images that don't write uxa_installed: Uxa's installer leaves her", When::marker},
        {1, "# loader and Uxa Repair's menu here, and neither was here before Setup.", When::marker},
        {1, "if [ -f \"${uxa_efi_dev}/EFI/uxa-repair/grub.cfg\" -a -f \"${uxa_efi_dev}/EFI/ubuntu/shimx64.efi\" ]; then",
         When::marker},
        {2, "set uxa_start=uxa", When::marker},
        {1, "fi", When::marker},
        {1, "# GRUB gives a loader $root's device, not the file's: Windows stops"},
        {1, "# without it, and shim looks there for its GRUB. Put back if nothing"},
        {1, "# starts, so the image's own menu still works."},
        {1, "set uxa_root=\"${root}\""},
        {1, "set root=\"${uxa_efi_dev}\""},
        {1, "if [ \"${uxa_start}\" = uxa -a -f \"${uxa_efi_dev}/EFI/ubuntu/shimx64.efi\" ]; then"},
        {2, "if chainloader \"${uxa_efi_dev}/EFI/ubuntu/shimx64.efi\"; then"},
        {3, "boot"},
        {2, "fi"},
        {1, "fi"},
        {1, "if [ -f \"${uxa_efi_dev}/EFI/Microsoft/Boot/bootmgfw.efi\" ]; then", When::no_bitlocker},
        {2, "if chainloader \"${uxa_efi_dev}/EFI/Microsoft/Boot/bootmgfw.efi\"; then", When::no_bitlocker},
        {3, "boot", When::no_bitlocker},
        {2, "fi", When::no_bitlocker},
        {1, "fi", When::no_bitlocker},
        {1, "# BitLocker protects Windows' drive: Windows started from here would", When::bitlocker},
        {1, "# ask for its recovery key, so the firmware starts it, as its next choice.", When::bitlocker},
        {1, "exit", When::bitlocker},
        {1, "set root=\"${uxa_root}\""},
        {1, n[0]}, {1, n[1]}, {1, n[2]}, {1, n[3]}, {1, n[4]},
        {0, "else"},
        {1, n[0]}, {1, n[1]}, {1, n[2]}, {1, n[3]}, {1, n[4]},
        {0, "fi"},
    }, f);
}

std::string door_cfg(bool own_menu) {
    Flags f{.own_menu = own_menu};
    return render({
        {0, "# Uxa's door, written by Uxa Setup. This PC's firmware starts Windows'"},
        {0, "# own entry whatever its order says, so that entry starts the loader in"},
        {0, "# this folder: Uxa's installer while Setup's \\EFI\\uxa is here, then Uxa,"},
        {0, "# otherwise Windows."},
        {0, ""},
        {0, "# This folder's partition: where GRUB says it started, or else the"},
        {0, "# first partition holding this file."},
        {0, "set uxa_door=\"\""},
        {0, "for uxa_dir in \"${cmdpath}\" \"${fw_path}\"; do"},
        {1, "if [ -z \"${uxa_door}\" -a -n \"${uxa_dir}\" ]; then"},
        {2, "set uxa_dev=\"\""},
        {2, "regexp --set=1:uxa_dev '^(\\([^)]+\\))' \"${uxa_dir}\""},
        {2, "if [ -n \"${uxa_dev}\" -a -f \"${uxa_dev}/EFI/uxa-start/grub.cfg\" ]; then"},
        {3, "set uxa_door=\"${uxa_dev}\""},
        {2, "fi"},
        {1, "fi"},
        {0, "done"},
        {0, "if [ -z \"${uxa_door}\" ]; then"},
        {1, "for uxa_dev in (*); do"},
        {2, "if [ -z \"${uxa_door}\" -a -f \"${uxa_dev}/EFI/uxa-start/grub.cfg\" ]; then"},
        {3, "set uxa_door=\"${uxa_dev}\""},
        {2, "fi"},
        {1, "done"},
        {0, "fi"},
        {0, "if [ -n \"${uxa_door}\" ]; then"},
        {1, "# Uxa's installer still to come: the image's menu, which reads"},
        {1, "# Setup's uxa-setup.cfg. Setup's grub.cfg finds the image."},
        {1, "if [ -f \"${uxa_door}/EFI/uxa/uxa-setup.cfg\" -a -f \"${uxa_door}/EFI/uxa/grub.cfg\" ]; then"},
        {2, "source \"${uxa_door}/EFI/uxa/grub.cfg\""},
        {1, "fi"},
        {1, "# GRUB gives a loader $root's device, not the file's."},
        {1, "set root=\"${uxa_door}\""},
        {1, "# This door holds Uxa's own loaders: her menu.", When::own_menu},
        {1, "if [ -f \"${uxa_door}/EFI/ubuntu/grub.cfg\" ]; then", When::own_menu},
        {2, "configfile \"${uxa_door}/EFI/ubuntu/grub.cfg\"", When::own_menu},
        {1, "fi", When::own_menu},
        {1, "if [ -f \"${uxa_door}/EFI/ubuntu/shimx64.efi\" ]; then"},
        {2, "if chainloader \"${uxa_door}/EFI/ubuntu/shimx64.efi\"; then"},
        {3, "boot"},
        {2, "fi"},
        {1, "fi"},
        {1, "if [ -f \"${uxa_door}/EFI/Microsoft/Boot/bootmgfw.efi\" ]; then"},
        {2, "if chainloader \"${uxa_door}/EFI/Microsoft/Boot/bootmgfw.efi\"; then"},
        {3, "boot"},
        {2, "fi"},
        {1, "fi"},
        {0, "fi"},
        {0, "# Nothing started: the firmware's next choice."},
        {0, "exit"},
    }, f);
}

}  // namespace uxa
