// Firefox's bookmarks from places.sqlite: the one walk that counting and
// export share, so what is counted is what goes out.
#include <string>

#include "browsers/export.h"
#include "browsers/queries.h"
#include "browsers/rules.h"
#include "util/text.h"

namespace uxa {

std::expected<std::int64_t, std::string> count_firefox_bookmarks(const Database& db) {
    return db.number(std::string("SELECT COUNT(*) FROM (") + queries::kFirefoxBookmarks + ")");
}

std::expected<void, std::string> read_firefox_bookmarks(const Database& db,
                                                        const std::function<void(Bookmark&&)>& each) {
    return db.run(queries::kFirefoxBookmarks, {}, [&](const Row& r) {
        std::string url = r.text(0);
        if (!address_ok(url)) return;
        each({std::move(url), cut_title(r.text(1)), split(r.text(3), '\x1f'), firefox_ms(r.integer(2))});
    });
}

}  // namespace uxa
