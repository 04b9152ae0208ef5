/*
 * Maps the ProgId of the current user's https handler to a browser id by prefix on its lowercase
 * form. The Chromium family is tried first, then a search for Opera GX anywhere in the id, then
 * the remaining prefixes in order. default_browser_id reads UserChoiceLatest before UserChoice,
 * and the first of them that holds a ProgId decides the answer.
 */
#include <array>

#include "browsers/discovery.h"
#include "runner/runner.h"
#include "util/text.h"

namespace uxa {

std::optional<std::string> browser_for_prog_id(std::string_view prog_id) {
    std::string p = to_lower_ascii(prog_id);
    struct Rule {
        const char* prefix;
        const char* id;
    };
    // Prefixes on the lowercase id, so "ChromeHTML.X" and "chromehtml" both give "chrome".
    static constexpr std::array<Rule, 5> chromium = {{{"msedgehtm", "edge"},
                                                      {"bravehtml", "brave"},
                                                      {"chromehtml", "chrome"},
                                                      {"vivaldihtm", "vivaldi"},
                                                      {"chromiumhtm", "chromium"}}};
    for (const auto& r : chromium)
        if (p.starts_with(r.prefix)) return r.id;
    // Before plain "opera", which Opera GX's ids also begin with.
    if (p.find("opera gx") != std::string::npos || p.find("operagx") != std::string::npos) return "opera-gx";
    static constexpr std::array<Rule, 7> rest = {{{"opera", "opera"},
                                                  {"firefoxurl", "firefox"},
                                                  {"librewolf", "librewolf"},
                                                  {"zen", "zen"},
                                                  {"waterfox", "waterfox"},
                                                  {"floorp", "floorp"},
                                                  {"arc", "arc"}}};
    for (const auto& r : rest)
        if (p.starts_with(r.prefix)) return r.id;
    return std::nullopt;
}

std::optional<std::string> default_browser_id() {
    const std::string key = "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\";
    for (const char* sub : {"UserChoiceLatest", "UserChoice"}) {
        auto prog_id = reg_string(os::RegRoot::current_user, key + sub, "ProgId");
        // The first key holding a ProgId decides. If that ProgId names no known browser, the
        // answer is nothing and UserChoice is not tried.
        if (prog_id) return browser_for_prog_id(*prog_id);
    }
    return std::nullopt;
}

}  // namespace uxa
