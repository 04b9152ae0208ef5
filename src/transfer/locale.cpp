#include <cctype>

#include "transfer/personal.h"
#include "util/text.h"

namespace uxa {

namespace {

std::vector<std::string> locale_parts(std::string_view name) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '-' || c == '_') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

bool two_letters(std::string_view p) {
    return p.size() == 2 && std::isalpha(static_cast<unsigned char>(p[0])) &&
           std::isalpha(static_cast<unsigned char>(p[1]));
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string linux_locale(std::string_view windows_locale) {
    auto parts = locale_parts(windows_locale);
    std::string language = to_lower_ascii(parts[0]);
    std::string region;
    bool latn = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (region.empty() && two_letters(parts[i])) region = upper_ascii(parts[i]);
        if (iequals_ascii(parts[i], "Latn")) latn = true;
    }
    if (region.empty()) return language == "en" ? "en_US.UTF-8" : language + "_" + upper_ascii(language) + ".UTF-8";
    // Serbian is the one language whose Latin script glibc names as a modifier.
    bool latin = latn && language == "sr";
    return language + "_" + region + ".UTF-8" + (latin ? "@latin" : "");
}

}  // namespace uxa
