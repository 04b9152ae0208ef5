/*
 * Checks GRUB's embedded start-up script and, when it matches the expected one, writes a
 * dispatcher grub.cfg into the vendor folder's x86_64-efi subfolder, which that script sources
 * before any other grub.cfg. dispatch_folder compares the script word by word and takes the vendor
 * folder name from GRUB's prefix. put_dispatcher journals the folder and each directory it is
 * about to create, saves, and only then creates folders and writes the file. remove_dispatcher
 * works from those journal fields alone and deletes the file only when it begins with the
 * dispatcher header.
 */
#include "startup/dispatcher.h"

#include <algorithm>
#include <vector>

#include "os/files.h"
#include "util/text.h"

namespace uxa {

namespace {

// The first line of every file dispatcher_cfg writes; is_dispatcher checks for it so that another
// system's grub.cfg is never taken for Setup's.
constexpr std::string_view kHeader = "# Uxa Setup's dispatcher";

// Compared only word by word, so changes in spacing or line breaks still match, but any other
// difference makes dispatch_folder refuse.
constexpr std::string_view kKnownScript =
    "if [ -z \"$prefix\" -o ! -e \"$prefix\" ]; then\n"
    "\tif ! search --file --set=root /.disk/info; then\n"
    "\t\tsearch --file --set=root /.disk/mini-info\n"
    "\tfi\n"
    "\tset prefix=($root)/boot/grub\n"
    "fi\n"
    "if [ -e $prefix/x86_64-efi/grub.cfg ]; then\n"
    "\tsource $prefix/x86_64-efi/grub.cfg\n"
    "elif [ -e $prefix/grub.cfg ]; then\n"
    "\tsource $prefix/grub.cfg\n"
    "else\n"
    "\tsource $cmdpath/grub.cfg\n"
    "fi\n";

// Splits on space, tab, CR and LF and drops empty words; for example "a\t b\n" gives [a, b].
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!w.empty()) out.push_back(std::move(w));
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(std::move(w));
    return out;
}

// ASCII letters, digits, '-', '_' and '.' only; a '/' or '\' fails, so the name is always a single
// folder.
bool folder_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

std::string efi(std::string_view root) { return os::join_path(root, "EFI"); }

}  // namespace

std::string_view known_grub_script() { return kKnownScript; }

std::expected<std::string, std::string> dispatch_folder(const GrubStart& start) {
    if (words(start.script) != words(kKnownScript))
        return std::unexpected(std::string("GRUB's start-up script isn't the one Setup knows"));
    std::string_view p = start.prefix;
    const std::string bad = "GRUB's prefix \"" + repair_utf8(p) + "\" isn't a folder of the EFI partition";
    // The prefix must start with /EFI/ in any case and have at least one character after it; for
    // example "/efi/vendor" gives "vendor". A trailing slash fails later, because '/' isn't a
    // folder character.
    if (p.size() < 6 || !iequals_ascii(p.substr(0, 5), "/EFI/")) return std::unexpected(bad);
    std::string_view name = p.substr(5);
    if (name.empty() || !std::all_of(name.begin(), name.end(), folder_char) || name == "." || name == "..")
        return std::unexpected(bad);
    // Setup's own folders are refused because the dispatcher sends starts from them to their own
    // grub.cfg.
    if (iequals_ascii(name, "uxa") || iequals_ascii(name, "uxa-start"))
        return std::unexpected("GRUB's prefix is Setup's own folder " + std::string(name));
    return std::string(name);
}

std::string dispatcher_cfg(bool made) {
    std::string text = std::string(kHeader) +
        ", written by Uxa Setup. The signed GRUB reads this file first,\n"
        "# wherever it starts from. Started from \\EFI\\uxa or \\EFI\\uxa-start (any case,\n"
        "# as firmware names paths), it reads the grub.cfg there; every other start\n"
        "# goes on as GRUB's own start-up would have.\n"
        "if regexp '^\\([^)]*\\)/+[Ee][Ff][Ii]/+[Uu][Xx][Aa](-[Ss][Tt][Aa][Rr][Tt])?/*$' \"${cmdpath}\"; then\n"
        "\tsource \"${cmdpath}/grub.cfg\"\n"
        "elif [ -e \"${prefix}/grub.cfg\" ]; then\n"
        "\tsource \"${prefix}/grub.cfg\"\n"
        "else\n";
    // The vendor folder existed before Setup, so the fallback stays cmdpath's grub.cfg, as in the
    // known script.
    if (!made) return text + "\tsource \"${cmdpath}/grub.cfg\"\nfi\n";
    return text +
           "\t# Setup made this folder: before it, GRUB looked for an installer disk.\n"
           "\tif ! search --file --set=root /.disk/info; then\n"
           "\t\tsearch --file --set=root /.disk/mini-info\n"
           "\tfi\n"
           "\tset prefix=($root)/boot/grub\n"
           "\tif [ -e $prefix/x86_64-efi/grub.cfg ]; then\n"
           "\t\tsource $prefix/x86_64-efi/grub.cfg\n"
           "\telif [ -e $prefix/grub.cfg ]; then\n"
           "\t\tsource $prefix/grub.cfg\n"
           "\telse\n"
           "\t\tsource $cmdpath/grub.cfg\n"
           "\tfi\n"
           "fi\n";
}

bool is_dispatcher(std::string_view text) { return text.starts_with(kHeader); }

void remove_dispatcher(Journal& j, std::string_view root) {
    // The file is deleted only when it can be read and begins with the header, so another system's
    // grub.cfg is kept.
    if (j.dispatcher) {
        std::string folder = os::join_path(os::join_path(efi(root), *j.dispatcher), "x86_64-efi");
        std::string file = os::join_path(folder, "grub.cfg");
        if (auto text = os::read_file(file, 1 << 20); text && is_dispatcher(*text)) (void)os::delete_file(file);
        // What a write cut short left beside it: Setup's own temporary file.
        (void)os::delete_file(file + ".tmp");
    }
    if (j.dispatcher_made) {
        // Deepest first: the vendor folder only once its x86_64-efi is gone.
        auto made = *j.dispatcher_made;
        // Longest relative path first; for example "vendor\x86_64-efi" comes before "vendor", so
        // the child is gone before its parent is tried.
        std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const auto& f : made) (void)os::remove_empty_directory(os::join_path(efi(root), f));
    }
    // Both journal fields are cleared whatever the deletions returned; saving the journal is left
    // to the caller.
    j.dispatcher.reset();
    j.dispatcher_made.reset();
}

std::expected<void, std::string> put_dispatcher(Journal& j, const SaveJournal& save, std::string_view root,
                                                std::string_view grub, const std::function<void(std::string_view)>& note) {
    // When the script can't be read or doesn't match, this is only noted and success is returned,
    // with nothing journaled or written.
    auto start = read_grub_start(grub);
    auto vendor = start ? dispatch_folder(*start) : std::unexpected(start.error());
    if (!vendor) {
        note("GRUB starts as it was built to (" + vendor.error() + ")");
        return {};
    }
    // An earlier run's dispatcher for another image's GRUB goes first.
    if (j.dispatcher && !iequals_ascii(*j.dispatcher, *vendor)) {
        remove_dispatcher(j, root);
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    const std::string vendor_dir = os::join_path(efi(root), *vendor);
    const std::string folder = os::join_path(vendor_dir, "x86_64-efi");
    const std::string file = os::join_path(folder, "grub.cfg");
    // An existing grub.cfg that can't be read or isn't Setup's stops the whole step before any
    // journal field or file changes.
    if (os::file_exists(file)) {
        auto text = os::read_file(file, 1 << 20);
        if (!text || !is_dispatcher(*text))
            return std::unexpected("The EFI partition holds \\EFI\\" + *vendor +
                                   "\\x86_64-efi\\grub.cfg from another system, and Uxa's installer can't start past "
                                   "it. Setup changed nothing there.");
    }
    std::vector<std::string> made = j.dispatcher_made.value_or(std::vector<std::string>{});
    // A folder is added only if it doesn't exist yet and isn't already listed, so on a rerun the
    // folders an earlier run made stay in the list.
    auto add = [&](const std::string& path, const std::string& rel) {
        if (!os::directory_exists(path) && std::find(made.begin(), made.end(), rel) == made.end()) made.push_back(rel);
    };
    add(vendor_dir, *vendor);
    add(folder, *vendor + "\\x86_64-efi");
    // Whether the vendor folder is Setup's, from this run or an earlier one, picks the
    // dispatcher's fallback tail.
    const bool made_vendor = std::find(made.begin(), made.end(), *vendor) != made.end();
    j.dispatcher = *vendor;
    j.dispatcher_made = made;
    // The journal is saved before any folder or file is made, so after an interruption
    // remove_dispatcher still knows what to delete.
    if (auto s = save(); !s) return std::unexpected(s.error());
    if (auto r = os::create_directories(folder); !r) return std::unexpected(r.error());
    if (auto r = os::write_file_atomic(file, dispatcher_cfg(made_vendor)); !r)
        return std::unexpected("Couldn't write " + file + ": " + r.error());
    return {};
}

}  // namespace uxa
