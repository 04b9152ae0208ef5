/*
 * Keeps the latest message of each kind, and of each id for folders and browser profiles, with a
 * rising sequence number, so messages() can replay them in the order they were posted. keep and
 * messages both take the mutex around the map.
 */
#include "window/page_memory.h"

#include <algorithm>

namespace uxa {

namespace {

// The key a message is kept under, or empty for one that isn't kept. A list
// replaces the single entries that came before it.
std::string key_of(const Json& m, std::string& clears) {
    // Only objects with a string type are kept. survey, download and picture are keyed by type
    // alone. folder and browser are keyed by type plus the id inside their folder or profile
    // object, e.g. "folder:docs", and an entry without a string id isn't kept. personal and
    // browsers set clears, so their list replaces the single entries kept before it.
    if (!m.is_object() || !m.contains("type") || !m["type"].is_string()) return {};
    std::string type = m["type"].get<std::string>();
    auto id_in = [&](const char* field) -> std::string {
        if (!m.contains(field) || !m[field].is_object()) return {};
        const Json& id = m[field].value("id", Json());
        return id.is_string() ? type + ":" + id.get<std::string>() : std::string();
    };
    if (type == "survey" || type == "download" || type == "picture") return type;
    if (type == "personal" || type == "browsers") {
        clears = type == "personal" ? "folder:" : "browser:";
        return type;
    }
    if (type == "folder") return id_in("folder");
    if (type == "browser") return id_in("profile");
    return {};
}

}  // namespace

void PageMemory::keep(const Json& message) {
    std::string clears;
    std::string key = key_of(message, clears);
    if (key.empty()) return;
    std::lock_guard guard(lock_);
    // For example, a new "personal" removes "folder:docs" and "folder:music" before the list
    // itself is stored.
    if (!clears.empty()) std::erase_if(kept_, [&](const auto& entry) { return entry.first.starts_with(clears); });
    // A replaced key gets a new sequence number, so it moves to the end of the replay.
    kept_[key] = {next_++, message};
}

PageMemory& page_memory() {
    static PageMemory memory;
    return memory;
}

std::vector<Json> PageMemory::messages() const {
    std::vector<std::pair<std::uint64_t, Json>> list;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, entry] : kept_) list.push_back(entry);
    }
    // The map is ordered by key, so the entries are sorted again by sequence number to restore
    // posting order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> out;
    for (auto& [seq, m] : list) out.push_back(std::move(m));
    return out;
}

}  // namespace uxa
