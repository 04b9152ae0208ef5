// Chromium's bookmarks: JSON files walked depth-first, with bounds on depth
// and count so that no file can take the stack or the memory.
#include "browsers/export.h"
#include "browsers/rules.h"
#include "browsers/text_file.h"
#include "os/files.h"
#include "util/text.h"

namespace uxa {

namespace {

// A cap on the total across both bookmark files, since walk checks the shared output list's size
// before each node.
constexpr std::size_t kMaxBookmarks = 100000;
// Limits nesting: the folder path starts with the root's name, and a folder is entered only while
// the path has at most 48 names, so the path never exceeds 49.
constexpr std::size_t kMaxFolderDepth = 48;

// Empty when "name" is missing or isn't a string.
std::string trimmed_name(const Json& node) {
    auto it = node.find("name");
    return it != node.end() && it->is_string() ? std::string(trim(it->get_ref<const std::string&>())) : std::string();
}

// A decimal text with an optional sign; anything else is 0.
std::int64_t date_added(const Json& node) {
    auto it = node.find("date_added");
    if (it == node.end() || !it->is_string()) return 0;
    std::string_view s = it->get_ref<const std::string&>();
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // At most 18 digits, so v stays below 10^18 and v * 10 + digit can't overflow int64.
    if (s.empty() || s.size() > 18) return 0;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return chromium_ms(negative ? -v : v);
}

// Depth-first: the folder path gets a name before each descent and loses it after, so each
// bookmark copies the exact path it sits under.
void walk(const Json& children, std::vector<std::string>& folder, std::vector<Bookmark>& out) {
    if (!children.is_array()) return;
    for (const auto& node : children) {
        if (out.size() >= kMaxBookmarks) return;
        if (!node.is_object()) continue;
        auto type = node.find("type");
        if (type == node.end() || !type->is_string()) continue;
        if (*type == "url") {
            auto url = node.find("url");
            // A url node needs a string address that address_ok accepts; anything else is dropped
            // without a note.
            if (url == node.end() || !url->is_string() || !address_ok(url->get_ref<const std::string&>())) continue;
            out.push_back({url->get<std::string>(), cut_title(trimmed_name(node)), folder, date_added(node)});
        } else if (*type == "folder" && folder.size() <= kMaxFolderDepth) {
            auto kids = node.find("children");
            // A folder without "children" adds nothing and never touches the path.
            if (kids == node.end()) continue;
            folder.push_back(trimmed_name(node));
            walk(*kids, folder, out);
            folder.pop_back();
        }
    }
}

}  // namespace

// Reads "Bookmarks" and then "AccountBookmarks" into one list, so the same address in both files
// appears twice.
std::vector<Bookmark> chromium_bookmarks(const std::string& profile_dir) {
    std::vector<Bookmark> out;
    for (const char* file : {"Bookmarks", "AccountBookmarks"}) {
        auto json = read_json_file(os::join_path(profile_dir, file));
        if (!json || !json->is_object() || !json->contains("roots") || !(*json)["roots"].is_object()) continue;
        const Json& roots = (*json)["roots"];
        struct Root {
            const char* key;
            const char* fallback;
        };
        for (auto [key, fallback] : {Root{"bookmark_bar", "Bookmarks bar"}, Root{"other", "Other bookmarks"},
                                     Root{"synced", "Mobile bookmarks"}}) {
            auto root = roots.find(key);
            if (root == roots.end() || !root->is_object()) continue;
            std::string name = trimmed_name(*root);
            // Each root's own trimmed name heads the path, or the English fallback when that name
            // is empty.
            std::vector<std::string> folder{name.empty() ? fallback : name};
            if (auto kids = root->find("children"); kids != root->end()) walk(*kids, folder, out);
        }
    }
    return out;
}

}  // namespace uxa
