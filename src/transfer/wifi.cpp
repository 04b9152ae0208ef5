#include "transfer/wifi.h"

#include <algorithm>
#include <optional>

#include "os/wlan.h"
#include "util/text.h"

namespace uxa {

namespace {

// The text between the first open tag and the close tag after it; nothing without both.
std::optional<std::string_view> element(std::string_view xml, std::string_view open, std::string_view close) {
    auto start = xml.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    auto end = xml.find(close, start);
    if (end == std::string_view::npos) return std::nullopt;
    return xml.substr(start, end - start);
}

}  // namespace

void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

bool personal_network(const std::string& profile) {
    auto auth = element(profile, "<authentication>", "</authentication>");
    if (!auth) return false;
    std::string a = to_lower_ascii(trim(*auth));
    return a == "wpapsk" || a == "wpa2psk" || a == "wpa3sae";
}

std::vector<std::string> wifi_profiles(bool with_keys) {
    std::vector<std::string> all = os::wlan_profile_texts(with_keys);
    std::vector<std::string> taken;
    for (auto& p : all) {
        if (personal_network(p) && std::find(taken.begin(), taken.end(), p) == taken.end()) taken.push_back(std::move(p));
        else wipe(p);
    }
    return taken;
}

std::vector<std::string> wifi_names(const std::vector<std::string>& profiles) {
    std::vector<std::string> names;
    for (const auto& p : profiles)
        if (auto name = element(p, "<name>", "</name>")) names.emplace_back(trim(*name));
    return names;
}

}  // namespace uxa
