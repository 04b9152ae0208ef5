// Saved Wi-Fi networks that Uxa can bring: personal networks with a pre-shared key.
#pragma once

#include <string>
#include <vector>

namespace uxa {

// Each network once, as Windows gives its profile; keys in plain text only with with_keys
// (the worker's settings step, never the window).
std::vector<std::string> wifi_profiles(bool with_keys);
// The name of each profile that has one, in order, as the XML reads ("Caf&#233; &amp; Co"
// gives "Café & Co"): the page escapes it again itself.
std::vector<std::string> wifi_names(const std::vector<std::string>& profiles);
// Whether a profile is a personal network (WPA/WPA2 personal or WPA3 SAE).
bool personal_network(const std::string& profile);
// Overwrites a secret's bytes before its memory is given back.
void wipe(std::string& secret);

}  // namespace uxa
