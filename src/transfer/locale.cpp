/*
 * Turns a Windows locale name into the language, region and Serbian-Latin flag that nearest_locale
 * takes. For example, "sr-Latn-RS" gives "sr", "RS" and true, and "en-US" gives "en", "US" and
 * false.
 */
#include <cctype>

#include "answers/answers.h"
#include "transfer/personal.h"
#include "util/text.h"

namespace uxa {

namespace {

std::vector<std::string> locale_parts(std::string_view name) {
    // Starts with one part, so parts[0] exists even for "". Adjacent separators leave empty parts.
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
        // Only the first two-letter part becomes the region; "Latn" has four letters and is passed
        // over.
        if (region.empty() && two_letters(parts[i])) region = upper_ascii(parts[i]);
        if (iequals_ascii(parts[i], "Latn")) latn = true;
    }
    // Serbian is the one language whose Latin script glibc names as a modifier.
    return nearest_locale(language, region, latn && language == "sr" && !region.empty());
}

}  // namespace uxa
