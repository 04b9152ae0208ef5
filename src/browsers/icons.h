// Site icons: the best small and large icon of each exported site.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace uxa {

struct IconChoice {
    std::int64_t rank = 0;
    std::string data;
};

class IconPicker {
public:
    explicit IconPicker(std::set<std::string> hosts) : hosts_(std::move(hosts)) {}
    // Whether the next offered icon may fill the small slot.
    void small_ok(bool ok) { small_ok_ = ok; }
    void offer(std::string_view page_url, std::int64_t width, std::string_view data);
    // "icons\{host}.png" and "icons\big\{host}.png"; the number written.
    std::expected<std::uint64_t, std::string> write(const std::string& out_dir) const;

private:
    std::set<std::string> hosts_;
    bool small_ok_ = true;
    std::map<std::string, IconChoice> small_, large_;
};

// Reads the profile's icon database from a private copy in work and writes the icons.
std::expected<std::uint64_t, std::string> export_icons(const std::string& profile_dir, bool firefox,
                                                       const std::set<std::string>& hosts, const std::string& work,
                                                       const std::string& out_dir);

}  // namespace uxa
