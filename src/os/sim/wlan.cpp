// The simulated PC's saved Wi-Fi networks, from pc.json:
//   "wlan": {"interfaces": [{"name": "Wi-Fi", "profiles": ["<WLANProfile ...>", ...]}, ...]}
// Each profile is kept as Windows gives it with its key in plain text; asked
// without plain keys, the key comes back protected, as Windows gives it then.
// No "wlan" is a PC without the Wi-Fi service; faults.fail can name
// "WlanOpenHandle", "WlanEnumInterfaces" or "WlanGetProfile".
#include "os/wlan.h"

#include "os/sim/pc.h"

namespace uxa::os {

namespace {

// A protected key is a blob only this PC's account can unseal; any stand-in that hides the key serves.
constexpr const char* kProtectedKey = "01000000D08C9DDF0115D1118C7A00C04FC297EB01000000";

std::string protect(std::string xml) {
    auto open = xml.find("<keyMaterial>");
    if (open == std::string::npos) return xml;
    open += 13;
    auto close = xml.find("</keyMaterial>", open);
    if (close == std::string::npos) return xml;
    xml.replace(open, close - open, kProtectedKey);
    auto flag = xml.find("<protected>false</protected>");
    if (flag != std::string::npos) xml.replace(flag, 28, "<protected>true</protected>");
    return xml;
}

}  // namespace

std::vector<std::string> wlan_profile_texts(bool plain_keys) {
    auto pc = sim::load_pc();
    if (!pc || !pc->contains("wlan") || sim::fault(*pc, "WlanOpenHandle") || sim::fault(*pc, "WlanEnumInterfaces"))
        return {};
    const Json& interfaces = (*pc)["wlan"]["interfaces"];
    std::vector<std::string> out;
    if (!interfaces.is_array() || sim::fault(*pc, "WlanGetProfile")) return out;
    for (const auto& i : interfaces) {
        if (!i.is_object() || !i.contains("profiles") || !i["profiles"].is_array()) continue;
        for (const auto& p : i["profiles"])
            if (p.is_string()) out.push_back(plain_keys ? p.get<std::string>() : protect(p.get<std::string>()));
    }
    return out;
}

}  // namespace uxa::os
