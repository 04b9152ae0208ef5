/*
 * Turns the person's install arguments and the facts Setup gathered into a Plan, refusing until
 * the survey is ready, the image is known and the account checks pass. Folder and browser choices
 * are matched by id against the gathered facts. Each chosen folder keeps the gathered details but
 * takes the person's chosen mode.
 */
#include "worker/order_builder.h"

#include <algorithm>

#include "transfer/account_check.h"
#include "transfer/password_hash.h"

namespace uxa {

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
    for (const auto& choice : args.folders) {
        auto it = std::find_if(facts.folders.begin(), facts.folders.end(),
                               [&](const FolderPlan& f) { return f.id == choice.id; });
        // A chosen folder that the facts don't list is dropped rather than failing the order.
        if (it == facts.folders.end()) continue;
        FolderPlan chosen = *it;
        chosen.mode = choice.mode;
        p.folders.push_back(std::move(chosen));
    }
    // Without the look choice the Plan gets a default Look instead of the gathered one.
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
    // Any startup value other than these two leaves the Plan's default in place.
    if (args.startup == "uxa" || args.startup == "windows") p.startup = args.startup;
    p.startup_choice = args.startup_choice;
    return p;
}

}  // namespace uxa
