// The dispatcher: \EFI\<vendor>\x86_64-efi\grub.cfg, which the image's signed
// GRUB reads before anything else on the EFI partition (<vendor> is the
// folder of the prefix built into it). Started from Setup's folders it reads
// the grub.cfg there; every other start goes on as GRUB's own start-up would.
// Without it a vendor folder some other system left, or any disk with
// /.disk/info, decides what Setup's entry and the door start.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "image/grub_start.h"
#include "records/journal.h"

namespace uxa {

// The start-up script of Debian's and Ubuntu's signed GRUB: only this form is
// known to read $prefix/x86_64-efi/grub.cfg before anything else.
std::string_view known_grub_script();

// The vendor folder ("debian") when GRUB starts in the known way: a prefix
// "/EFI/<name>" and the known start-up script. Else why not, for the log.
std::expected<std::string, std::string> dispatch_folder(const GrubStart& start);

// made: Setup makes the vendor folder, so without the dispatcher GRUB would
// have looked for /.disk/info; the dispatcher does the same for other starts.
std::string dispatcher_cfg(bool made);
bool is_dispatcher(std::string_view text);

// Writes the dispatcher for the GRUB image grub (its bytes), on the EFI
// partition at root ("X:\"), journaling the vendor folder and the folders it
// makes first. A GRUB of another form is left to its own start-up, told to
// note. Fails on a foreign x86_64-efi\grub.cfg there: GRUB would read that
// one instead of Setup's.
std::expected<void, std::string> put_dispatcher(Journal& journal, const SaveJournal& save, std::string_view root,
                                                std::string_view grub, const std::function<void(std::string_view)>& note);

// Removes the journal's dispatcher (only if it is Setup's) and the folders
// Setup made for it (only if empty); clears the journal's fields. Failures are
// passed over: what stays is harmless for other starts.
void remove_dispatcher(Journal& journal, std::string_view root);

}  // namespace uxa
