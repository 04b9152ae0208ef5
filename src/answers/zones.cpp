// Time zones: the installer knows only tzdata's own zone names. Links (the old
// names, "Asia/Calcutta") live in a package the new system doesn't install.
#include <map>
#include <set>

#include "answers/answers.h"
#include "answers/data.h"
#include "util/text.h"

namespace uxa {

namespace {

struct Zones {
    std::set<std::string, std::less<>> zones;
    std::map<std::string, std::string, std::less<>> links;  // link -> target
};

const Zones& zones() {
    static const Zones z = [] {
        Zones out;
        for (auto line : answer_data::lines(answer_data::tzdata_names())) {
            auto words = split(line, ' ');
            if (words.size() == 2 && words[0] == "Z") out.zones.insert(words[1]);
            if (words.size() == 3 && words[0] == "L") out.links[words[2]] = words[1];
        }
        return out;
    }();
    return z;
}

}  // namespace

std::optional<std::string> canonical_zone(std::string_view name) {
    const Zones& z = zones();
    std::string at(name);
    // A link may name another link; tzdata's chains are short.
    for (int hop = 0; hop < 8; ++hop) {
        if (z.zones.contains(at)) return at;
        auto link = z.links.find(at);
        if (link == z.links.end()) return std::nullopt;
        at = link->second;
    }
    return std::nullopt;
}

std::string installer_zone(std::string_view name) { return canonical_zone(name).value_or("Etc/UTC"); }

}  // namespace uxa
