// Locales: the installer sets up only a locale Debian supports.
#include <map>
#include <set>

#include "answers/answers.h"
#include "answers/data.h"
#include "util/text.h"

namespace uxa {

namespace {

// The answer whenever nothing in the supported list fits, from either nearest_locale or
// installer_locale.
constexpr const char* kFallback = "en_US.UTF-8";

// Built once from the list's lines; the transparent std::less<> lets a string_view be looked up
// without building a string.
const std::set<std::string, std::less<>>& supported() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out;
        for (auto line : answer_data::lines(answer_data::supported_locales())) out.emplace(line);
        return out;
    }();
    return names;
}

// Language -> its main locale, in the country ICU's likely subtags give it.
const std::map<std::string, std::string, std::less<>>& main_locales() {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> out;
        for (auto line : answer_data::lines(answer_data::main_locales())) {
            auto words = split(line, ' ');
            // Lines without exactly two space-separated words are skipped; a language listed twice
            // keeps its later locale.
            if (words.size() == 2) out[words[0]] = words[1];
        }
        return out;
    }();
    return table;
}

}  // namespace

bool supported_locale(std::string_view name) { return supported().contains(name); }

// Tries language_region.UTF-8, with "@latin" first when latin is set. It then tries the language's
// main locale, but only if that is supported too, and finally en_US.UTF-8. With an empty region,
// it goes straight to the main locale.
std::string nearest_locale(std::string_view language, std::string_view region, bool latin) {
    if (!region.empty()) {
        std::string plain = std::string(language) + "_" + std::string(region) + ".UTF-8";
        if (latin && supported_locale(plain + "@latin")) return plain + "@latin";
        if (supported_locale(plain)) return plain;
    }
    auto main = main_locales().find(language);
    if (main != main_locales().end() && supported_locale(main->second)) return main->second;
    return kFallback;
}

// A supported name is returned as given; anything else, including an empty name, becomes
// en_US.UTF-8.
std::string installer_locale(std::string_view name) { return supported_locale(name) ? std::string(name) : kFallback; }

}  // namespace uxa
