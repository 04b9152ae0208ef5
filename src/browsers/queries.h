// The statements run on the browsers' databases, shared by counting and export.
#pragma once

namespace uxa::queries {

inline constexpr const char* kFirefoxHistoryWhere =
    "FROM moz_places p WHERE p.hidden = 0 AND p.visit_count > 0 AND p.last_visit_date > ?1 AND "
    "(p.url LIKE 'http://%' OR p.url LIKE 'https://%')";
inline constexpr const char* kChromiumHistoryWhere =
    "FROM urls u WHERE u.hidden = 0 AND u.last_visit_time > ?1 AND (u.url LIKE 'http://%' OR u.url LIKE 'https://%')";

inline constexpr const char* kFirefoxPages =
    "SELECT p.url, IFNULL(p.title, ''), p.visit_count, (SELECT COUNT(*) FROM moz_historyvisits v WHERE v.place_id = "
    "p.id AND v.visit_type = 2), p.last_visit_date, (SELECT MIN(v.visit_date) FROM moz_historyvisits v WHERE "
    "v.place_id = p.id) ";
inline constexpr const char* kChromiumPages =
    "SELECT u.url, u.title, u.visit_count, u.typed_count, u.last_visit_time, (SELECT MIN(v.visit_time) FROM visits v "
    "WHERE v.url = u.id) ";
inline constexpr const char* kNewestFirst = " ORDER BY p.last_visit_date DESC LIMIT ?2";
inline constexpr const char* kChromiumNewestFirst = " ORDER BY u.last_visit_time DESC LIMIT ?2";

// The folder tree from the root down. A damaged file may make the root its
// own ancestor: the root is never walked into again, and no folder deeper
// than 64 is. A table that lost its primary key may repeat an id, and each
// copy of a folder then doubles the walk below it; a sound tree visits each
// row at most once, so the walk, and what is read from it, stop after as many
// rows as the table has.
inline constexpr const char* kFirefoxBookmarks =
    "WITH RECURSIVE root(id) AS (SELECT id FROM moz_bookmarks WHERE guid = 'root________' LIMIT 1), tree(id, path, "
    "depth) AS ( SELECT id, CASE guid WHEN 'menu________' THEN 'Bookmarks menu' WHEN 'toolbar_____' THEN 'Bookmarks "
    "toolbar' WHEN 'unfiled_____' THEN 'Other bookmarks' WHEN 'mobile______' THEN 'Mobile bookmarks' ELSE "
    "IFNULL(title, '') END, 1 FROM moz_bookmarks WHERE parent = (SELECT id FROM root) AND id <> (SELECT id FROM "
    "root) AND guid <> 'tags________' UNION ALL SELECT b.id, tree.path || char(31) || IFNULL(b.title, ''), "
    "tree.depth + 1 FROM moz_bookmarks b JOIN tree ON b.parent = tree.id WHERE b.type = 2 AND b.id <> (SELECT id "
    "FROM root) AND tree.depth < 64 LIMIT (SELECT COUNT(*) FROM moz_bookmarks)) SELECT p.url, IFNULL(b.title, ''), "
    "b.dateAdded, tree.path FROM moz_bookmarks b JOIN tree ON b.parent = tree.id JOIN moz_places p ON p.id = b.fk "
    "WHERE b.type = 1 AND (p.url LIKE 'http://%' OR p.url LIKE 'https://%') LIMIT (SELECT COUNT(*) FROM "
    "moz_bookmarks)";

inline constexpr const char* kChromiumIcons =
    "SELECT m.page_url, f.icon_type, b.width, b.image_data FROM icon_mapping m JOIN favicons f ON f.id = m.icon_id "
    "JOIN favicon_bitmaps b ON b.icon_id = f.id WHERE length(b.image_data) BETWEEN 8 AND 262144";
inline constexpr const char* kFirefoxIcons =
    "SELECT p.page_url, i.width, i.data FROM moz_icons i JOIN moz_icons_to_pages ip ON ip.icon_id = i.id JOIN "
    "moz_pages_w_icons p ON p.id = ip.page_id WHERE length(i.data) BETWEEN 8 AND 262144 UNION ALL SELECT "
    "i.icon_url, i.width, i.data FROM moz_icons i WHERE i.root = 1 AND length(i.data) BETWEEN 8 AND 262144";

}  // namespace uxa::queries
