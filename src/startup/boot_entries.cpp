/*
 * Runs bcdedit and reads its listing text to make, hand over and undo boot entries. Small parsers
 * find GUIDs, lines, braced tokens, blocks, the .efi loader path and the firmware display order.
 * copy_bootmgr journals the description and every GUID that exists before /copy, so
 * remove_unrecorded_copy can later delete a copy that was made but never recorded. hand_over first
 * saves Windows' boot manager path and adds a "Windows" entry placed after the Windows boot
 * manager in firmware order. Only then does it point {bootmgr} at the target.
 * restore_windows_entry reverses both of these. remove_firmware_entries deletes firmware entries
 * whose block mentions \efi\<folder>\.
 */
#include "startup/boot_entries.h"

#include <algorithm>
#include <cctype>

#include "util/text.h"

namespace uxa {

Answer run_bcdedit(const std::optional<std::string>& store, const std::vector<std::string>& args) {
    std::vector<std::string> full;
    // /store and its value go before the other arguments: store "S" with {"/enum", "all"} gives
    // "/store S /enum all".
    if (store) full = {"/store", *store};
    full.insert(full.end(), args.begin(), args.end());
    return run_tool("bcdedit.exe", full);
}

BcdRunner system_bcdedit() {
    return [](const std::vector<std::string>& args) { return run_bcdedit(std::nullopt, args); };
}

std::optional<std::string> first_guid(std::string_view text) {
    // A GUID here is 38 characters: braces at both ends, dashes at 9, 14, 19 and 24 counting from
    // the opening brace, and hex digits elsewhere. The leftmost match is returned with its case
    // kept.
    auto is_guid = [](std::string_view t) {
        if (t.size() != 38 || t.front() != '{' || t.back() != '}') return false;
        for (std::size_t i = 1; i < 37; ++i) {
            bool dash = i == 9 || i == 14 || i == 19 || i == 24;
            if (dash ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
        }
        return true;
    };
    for (std::size_t i = 0; i + 38 <= text.size(); ++i)
        if (text[i] == '{' && is_guid(text.substr(i, 38))) return std::string(text.substr(i, 38));
    return std::nullopt;
}

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    // Splits at LF and strips one trailing CR from each line. A final newline adds no empty line,
    // and empty text gives no lines.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// The braced pieces of a line, braces included.
std::vector<std::string> tokens_of(std::string_view line) {
    std::vector<std::string> out;
    // Each '{' is paired with the next '}', and the search resumes after that '}'; an unclosed '{'
    // ends the scan. For example, "{a} x {b}" gives {a} and {b}.
    for (std::size_t i = line.find('{'); i != std::string_view::npos; i = line.find('{', i + 1)) {
        auto close = line.find('}', i);
        if (close == std::string_view::npos) break;
        out.emplace_back(line.substr(i, close - i + 1));
        i = close;
    }
    return out;
}

}  // namespace

std::optional<std::string> loader_path_of(std::string_view listing) {
    // The first line with a backslash that doesn't follow '=' and whose trimmed tail ends in .efi
    // wins: "path   \EFI\x\a.efi" gives "\EFI\x\a.efi".
    for (auto line : lines_of(listing)) {
        auto slash = line.find('\\');
        if (slash == std::string_view::npos) continue;
        if (slash > 0 && line[slash - 1] == '=') continue;  // a device: partition=\Device\HarddiskVolume1
        auto path = trim(line.substr(slash));
        if (iends_with_ascii(path, ".efi")) return std::string(path);
    }
    return std::nullopt;
}

std::vector<std::string> display_order_of(std::string_view listing) {
    // Unindented lines with braces are skipped until the first one, taken as the identifier line.
    // The second one starts the order, and indented lines with tokens that follow extend it. The
    // order ends at the first unindented, blank or token-free line.
    std::vector<std::string> order;
    bool seen = false, listing_order = false;
    for (auto line : lines_of(listing)) {
        auto tokens = tokens_of(line);
        bool indented = !line.empty() && std::isspace(static_cast<unsigned char>(line.front()));
        if (!listing_order) {
            if (indented || tokens.empty()) continue;
            if (!seen) {
                seen = true;  // the identifier line
                continue;
            }
            order = tokens;
            listing_order = true;
            continue;
        }
        if (!indented || trim(line).empty() || tokens.empty()) break;
        order.insert(order.end(), tokens.begin(), tokens.end());
    }
    return order;
}

std::optional<std::vector<std::string>> order_after_windows(const std::vector<std::string>& order, std::string_view id) {
    // The id goes right after the first Windows boot manager: {bootmgr},{a} with id {n} gives
    // {bootmgr},{n},{a}. nullopt when there is none.
    for (std::size_t i = 0; i < order.size(); ++i)
        if (is_windows_boot_manager(order[i])) {
            auto out = order;
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string(id));
            return out;
        }
    return std::nullopt;
}

// Accepts kBootmgrId or the {bootmgr} alias, ignoring ASCII case.
bool is_windows_boot_manager(std::string_view id) { return iequals_ascii(id, kBootmgrId) || iequals_ascii(id, "{bootmgr}"); }

bool is_setup_loader(std::string_view path) {
    // Lower-casing first makes "\EFI\Uxa\..." match as well.
    auto lower = to_lower_ascii(path);
    return lower.starts_with("\\efi\\uxa\\") || lower.starts_with("\\efi\\uxa-start\\");
}

namespace {

// Blocks of a listing, cut at empty lines.
std::vector<std::string> blocks_of(std::string text) {
    // CRLF becomes LF first so that a blank line shows up as "\n\n". Text ending in "\n\n" yields
    // a final empty block.
    replace_all(text, "\r\n", "\n");
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find("\n\n", start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return out;
}

// Every GUID text in the listing.
std::vector<std::string> guids_in(std::string_view text) {
    std::vector<std::string> out;
    // Each GUID is lower-cased so it compares with other lower-cased ids. Duplicates are kept, and
    // the scan resumes after each match.
    while (auto g = first_guid(text)) {
        out.push_back(to_lower_ascii(*g));
        text.remove_prefix(text.find(*g) + g->size());
    }
    return out;
}

// A line "label   value" whose value is exactly this text.
bool has_value_line(std::string_view block, std::string_view value) {
    for (auto line : lines_of(block)) {
        auto gap = line.find_first_of(" \t");
        // A label line must not start with a space, and its value after the first space or tab,
        // trimmed, must equal the text exactly and with the same case.
        if (gap != std::string_view::npos && line.front() != ' ' && trim(line.substr(gap)) == value) return true;
    }
    return false;
}

}  // namespace

std::expected<std::string, std::string> copy_bootmgr(Journal& journal, std::string_view description,
                                                     const BcdRunner& bcdedit, const SaveJournal& save,
                                                     const std::function<void(const std::string&)>& record) {
    // An earlier copy that never got its record goes first: its intent is
    // replaced below, and the new list of what was there would adopt it.
    if (auto s = remove_unrecorded_copy(journal, bcdedit, save); !s) return std::unexpected(s.error());
    // The description and the GUIDs that exist are saved before /copy. If the run stops after the
    // copy but before record, the next remove_unrecorded_copy finds a GUID missing from
    // copy_before that carries this description.
    auto all = bcdedit({"/enum", "all"});
    if (!all) return std::unexpected(all.error());
    journal.copy_description = std::string(description);
    journal.copy_before = guids_in(*all);
    if (auto s = save(); !s) return std::unexpected(s.error());
    auto copied = bcdedit({"/copy", "{bootmgr}", "/d", std::string(description)});
    if (!copied) return std::unexpected(copied.error());
    auto id = first_guid(*copied);
    // An empty error tells the caller that /copy printed no GUID, so it can give its own message.
    if (!id) return std::unexpected(std::string());
    // record runs before the intent is cleared, so the single save that follows stores the new id
    // and drops the intent together.
    record(*id);
    journal.copy_description.reset();
    journal.copy_before.reset();
    if (auto s = save(); !s) return std::unexpected(s.error());
    return *id;
}

SaveResult remove_unrecorded_copy(Journal& journal, const BcdRunner& bcdedit, const SaveJournal& save) {
    // With no pending intent there is nothing to remove and no save.
    if (!journal.copy_description) return {};
    if (auto all = bcdedit({"/enum", "all"})) {
        const auto& before = journal.copy_before.value_or(std::vector<std::string>{});
        for (const auto& block : blocks_of(*all)) {
            auto id = first_guid(block);
            // Blocks without a GUID, and GUIDs listed in copy_before, are skipped. Any newer block
            // carrying the description is deleted, and failed deletes are ignored.
            if (!id || std::find(before.begin(), before.end(), to_lower_ascii(*id)) != before.end()) continue;
            if (has_value_line(block, *journal.copy_description)) (void)bcdedit({"/delete", *id});
        }
    }
    journal.copy_description.reset();
    journal.copy_before.reset();
    return save();
}

std::expected<void, std::string> hand_over(Journal& journal, std::string_view target, const BcdRunner& bcdedit,
                                           const SaveJournal& save) {
    auto fail = [](std::string e) { return std::unexpected(std::move(e)); };
    auto listing = bcdedit({"/enum", "{bootmgr}", "/v"});
    if (!listing) return fail(listing.error());
    auto path = loader_path_of(*listing);
    if (!path) return fail("bcdedit didn't show Windows' start-up entry");
    // Only the first call stores the original path. If {bootmgr} already points at a setup loader,
    // kWindowsLoader is stored instead, so a restore never points back at Uxa.
    if (!journal.bootmgr_path) {
        journal.bootmgr_path = is_setup_loader(*path) ? std::string(kWindowsLoader) : *path;
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    // The "Windows" entry is made only once. It uses the saved path when that path ends in
    // \bootmgfw.efi, and kWindowsLoader otherwise.
    if (!journal.windows_entry) {
        auto id = copy_bootmgr(journal, "Windows", bcdedit, save, [&](const std::string& made) { journal.windows_entry = made; });
        if (!id) return fail(id.error().empty() ? "bcdedit didn't make the Windows entry" : id.error());
        std::string windows = iends_with_ascii(*journal.bootmgr_path, "\\bootmgfw.efi") ? *journal.bootmgr_path
                                                                                 : std::string(kWindowsLoader);
        if (auto r = bcdedit({"/set", *id, "path", windows}); !r) return fail(r.error());
        auto fw = bcdedit({"/enum", "{fwbootmgr}", "/v"});
        if (!fw) return fail(fw.error());
        std::vector<std::string> args = {"/set", "{fwbootmgr}", "displayorder"};
        // When the order has no Windows boot manager, the entry is appended with /addlast instead.
        if (auto order = order_after_windows(display_order_of(*fw), *id)) {
            args.insert(args.end(), order->begin(), order->end());
        } else {
            args.push_back(*id);
            args.push_back("/addlast");
        }
        if (auto r = bcdedit(args); !r) return fail(r.error());
    }
    // {bootmgr} is switched to the target only after the original path and the Windows entry are
    // in place, and startup_first is journaled with it.
    if (auto r = bcdedit({"/set", "{bootmgr}", "path", std::string(target)}); !r) return fail(r.error());
    journal.startup_first = "uxa";
    return save();
}

std::expected<void, std::string> restore_windows_entry(Journal& journal, const BcdRunner& bcdedit,
                                                       const SaveJournal& save) {
    // The path goes back first and the copy is deleted second, with a save after each, so a
    // failure leaves the journal matching what bcdedit holds.
    if (journal.bootmgr_path) {
        auto r = bcdedit({"/set", "{bootmgr}", "path", *journal.bootmgr_path});
        if (!r) return std::unexpected(r.error());
        journal.bootmgr_path.reset();
        journal.startup_first = "windows";
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    if (journal.windows_entry) {
        (void)bcdedit({"/delete", *journal.windows_entry});
        journal.windows_entry.reset();
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    return {};
}

void remove_firmware_entries(const std::vector<std::string>& folders, const BcdRunner& bcdedit) {
    bool deleted = false;
    for (const auto& name : folders) {
        // The list is enumerated again for each folder, so entries deleted for an earlier name are
        // no longer seen. The needle is lower-cased, as is each block, so the match ignores case.
        auto listing = bcdedit({"/enum", "firmware"});
        if (!listing) continue;
        std::string needle = "\\efi\\" + to_lower_ascii(name) + "\\";
        for (const auto& block : blocks_of(*listing)) {
            if (to_lower_ascii(block).find(needle) == std::string::npos) continue;
            if (auto id = first_guid(block)) {
                (void)bcdedit({"/delete", *id});
                deleted = true;
            }
        }
    }
    // After any deletion, the Windows boot manager is moved to the front of the firmware order.
    if (deleted) (void)bcdedit({"/set", "{fwbootmgr}", "displayorder", "{bootmgr}", "/addfirst"});
}

}  // namespace uxa
