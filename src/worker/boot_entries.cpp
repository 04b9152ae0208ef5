/*
 * Runs bcdedit.exe to undo Setup's boot changes. restore_windows_entry acts only on what the
 * Journal recorded, and clears and saves each field right after its change, so a repeated undo
 * doesn't repeat that change. remove_firmware_entries reads the firmware listing and deletes the
 * entries whose loader lies in the given EFI folders, using first_guid to pull out each entry's
 * id.
 */
#include "worker/boot_entries.h"

#include <cctype>

#include "util/text.h"

namespace uxa {

Answer run_bcdedit(const std::optional<std::string>& store, const std::vector<std::string>& args) {
    std::vector<std::string> full;
    if (store) full = {"/store", *store};
    full.insert(full.end(), args.begin(), args.end());
    return run_tool("bcdedit.exe", full);
}

BcdRunner system_bcdedit() {
    return [](const std::vector<std::string>& args) { return run_bcdedit(std::nullopt, args); };
}

std::optional<std::string> first_guid(std::string_view text) {
    auto is_guid = [](std::string_view t) {
        // 38 is two braces plus 36 characters, with dashes at positions 9, 14, 19 and 24 and hex
        // digits everywhere else.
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

std::expected<void, std::string> restore_windows_entry(Journal& journal, const BcdRunner& bcdedit,
                                                       const std::function<void()>& save) {
    if (journal.bootmgr_path) {
        auto r = bcdedit({"/set", "{bootmgr}", "path", *journal.bootmgr_path});
        // On failure, bootmgr_path stays in the journal so a later undo tries again, and the
        // Windows entry is left untouched.
        if (!r) return std::unexpected(r.error());
        journal.bootmgr_path.reset();
        journal.startup_first = "windows";
        save();
    }
    if (journal.windows_entry) {
        (void)bcdedit({"/delete", *journal.windows_entry});
        journal.windows_entry.reset();
        save();
    }
    return {};
}

void remove_firmware_entries(const std::vector<std::string>& folders, const BcdRunner& bcdedit) {
    bool deleted = false;
    for (const auto& name : folders) {
        // The listing is read again for each folder, since deletions made for an earlier folder
        // change it.
        auto listing = bcdedit({"/enum", "firmware"});
        if (!listing) continue;
        std::string text = *listing;
        replace_all(text, "\r\n", "\n");
        std::string needle = "\\efi\\" + to_lower_ascii(name) + "\\";
        std::size_t start = 0;
        // Entries in the listing are separated by blank lines, and each block is checked on its
        // own.
        while (start <= text.size()) {
            auto end = text.find("\n\n", start);
            std::string_view block = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (to_lower_ascii(block).find(needle) != std::string::npos) {
                if (auto id = first_guid(block)) {
                    (void)bcdedit({"/delete", *id});
                    deleted = true;
                }
            }
            if (end == std::string::npos) break;
            start = end + 2;
        }
    }
    // Windows' boot manager is put first again only if at least one entry was deleted.
    if (deleted) (void)bcdedit({"/set", "{fwbootmgr}", "displayorder", "{bootmgr}", "/addfirst"});
}

}  // namespace uxa
