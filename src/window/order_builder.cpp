/*
 * Turns the person's install arguments and what the window knows about the PC into one Plan, or a
 * single sentence of refusal. The checks run in a fixed order: survey, image, account, then each
 * chosen folder in the order given. Folder choices are matched by id against the measured folders,
 * and each kept folder takes the person's mode. Browser profiles are added in the order of the
 * person's list.
 */
#include "window/order_builder.h"

#include <algorithm>

#include "answers/answers.h"
#include "transfer/password_hash.h"

namespace uxa {

namespace {

// Why this folder can't go in the order this way, if it can't.
std::optional<std::string> folder_refusal(const FolderPlan& folder, const std::string& mode, const OrderFacts& facts,
                                          const std::vector<FolderPlan>& taken) {
    // Comparing with the folders already taken refuses a repeat: when the same id comes twice, the
    // first is kept and the second stops the whole order. Sharing also needs the id to be in
    // facts.shareable.
    for (const auto& t : taken)
        if (t.id == folder.id) return folder.name + " is chosen twice. Choose your folders again.";
    if (mode != "share" && mode != "copy")
        return "Setup didn't understand how to bring " + folder.name + ". Choose your folders again.";
    if (mode == "share" && !facts.shareable.contains(folder.id))
        return folder.name + " is in OneDrive or on another computer, so Uxa can only get a copy of it.";
    return std::nullopt;
}

}  // namespace

std::expected<Plan, std::string> build_order(const InstallArgs& args, const OrderFacts& facts) {
    if (!facts.survey_ready) return std::unexpected(std::string("Still looking at this PC."));
    if (!facts.image) return std::unexpected(std::string("The Uxa image isn't ready yet."));
    if (auto broken = check_account(args)) return std::unexpected(*broken);

    Plan p;
    p.dry_run = facts.dry_run;
    p.test_disk = facts.test_disk;
    p.windows_letter = facts.windows_letter;
    p.state_dir = facts.state_dir;
    p.uxa_size = args.uxa_size;
    p.shared_grow = args.shared_grow;
    p.image = *facts.image;
    // An id that isn't among the measured folders is skipped, not refused.
    for (const auto& choice : args.folders) {
        auto it = std::find_if(facts.folders.begin(), facts.folders.end(),
                               [&](const FolderPlan& f) { return f.id == choice.id; });
        if (it == facts.folders.end()) continue;
        if (auto wrong = folder_refusal(*it, choice.mode, facts, p.folders)) return std::unexpected(*wrong);
        FolderPlan chosen = *it;
        chosen.mode = choice.mode;
        p.folders.push_back(std::move(chosen));
    }
    // Without the look flag the order gets a default Look.
    p.look = args.look ? facts.look : Look{};
    p.region = facts.region;
    p.account = {args.realname, args.username, args.hostname, std::nullopt};
    p.password_hash = hash_password(args.password);
    p.wifi = args.wifi;
    for (const auto& id : args.browsers)
        for (const auto& profile : facts.profiles)
            if (profile.id == id) p.browsers.profiles.push_back(profile);
    p.browsers.kinds = args.browser_kinds;
    p.source = facts.source;
    // Any other startup value leaves p.startup at its default.
    if (args.startup == "uxa" || args.startup == "windows") p.startup = args.startup;
    p.startup_choice = args.startup_choice;
    return p;
}

}  // namespace uxa
