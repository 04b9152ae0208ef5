// Site icons: the best small and large icon of each exported site.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace uxa {

// Picks the best small and large icon of each site as the icons come, writing
// each better one over the last ("icons\{host}.png", "icons\big\{host}.png"),
// so that only the ranks stay in memory.
class IconPicker {
public:
    IconPicker(std::set<std::string> hosts, std::string out_dir) : hosts_(std::move(hosts)), out_dir_(std::move(out_dir)) {}
    // Whether the next offered icon may fill the small slot.
    void small_ok(bool ok) { small_ok_ = ok; }
    // False once a write failed (error() says why); later offers are ignored.
    bool offer(std::string_view page_url, std::int64_t width, std::string_view data);
    // The number of icons written, or the first write's failure.
    std::expected<std::uint64_t, std::string> result() const;

private:
    bool keep(bool large, const std::string& host, std::int64_t rank, std::string_view data);
    std::set<std::string> hosts_;
    std::string out_dir_;
    bool small_ok_ = true;
    std::map<std::string, std::int64_t> small_, large_;
    std::string error_;
};

// Reads the profile's icon database from a private copy in work and writes the icons.
std::expected<std::uint64_t, std::string> export_icons(const std::string& profile_dir, bool firefox,
                                                       const std::set<std::string>& hosts, const std::string& work,
                                                       const std::string& out_dir);

}  // namespace uxa
