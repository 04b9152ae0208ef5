// The asset server: the page's files by exact path, the wallpaper and the picture.
#include <fstream>
#include <sstream>

#include "unit/window/backend_fixture.h"
#include "window/assets.h"
#include "window/embedded.h"

namespace uxa::test {

namespace {

std::string page_file(const std::string& name) {
    // A missing source file reads as an empty string, which the tests below take to mean the file
    // is not written yet.
    std::ifstream f(source_dir() + "/src/page/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(BackendTest, PageFilesAreServedByExactPath) {
    struct Case {
        const char* target;
        const char* file;  // nullptr: 404
        const char* type;
    };
    // The query string is dropped before matching and an empty target means the index. Case, a
    // trailing slash and dot-dot are not normalized, so those targets give 404. /wallpaper and
    // /picture have nothing stored here, so they 404 too.
    for (auto c : {Case{"/", "index.html", "text/html; charset=utf-8"}, Case{"", "index.html", "text/html; charset=utf-8"},
                   Case{"/index.html?x=1&y", "index.html", "text/html; charset=utf-8"},
                   Case{"/app.css", "app.css", "text/css; charset=utf-8"},
                   Case{"/app.js", "app.js", "text/javascript; charset=utf-8"},
                   Case{"/mark.svg", "mark.svg", "image/svg+xml"}, Case{"/Index.html", nullptr, ""},
                   Case{"/index.html/", nullptr, ""}, Case{"/../CMakeLists.txt", nullptr, ""},
                   Case{"/wallpaper", nullptr, ""}, Case{"/picture", nullptr, ""}}) {
        auto asset = serve_asset(ctx, c.target);
        if (!c.file) {
            EXPECT_EQ(asset.status, 404) << c.target;
            EXPECT_TRUE(asset.body.empty() && asset.content_type.empty()) << c.target;
            continue;
        }
        std::string want = page_file(c.file);
        if (want.empty()) continue;  // not written yet
        EXPECT_EQ(asset.status, 200) << c.target;
        EXPECT_EQ(asset.content_type, c.type) << c.target;
        // Comparing with the file in src/page catches an embedded copy that has drifted from its
        // source.
        EXPECT_TRUE(asset.body == want) << c.target << ": the embedded copy differs from src/page";
    }
}

TEST_F(BackendTest, EveryPageFileIsEmbedded) {
    for (const char* name : {"index.html", "app.css", "app.js"}) {
        std::string want = page_file(name);
        if (want.empty()) continue;
        bool found = false;
        // A name counts as embedded only when page_files holds it with identical bytes.
        for (const auto& f : page_files()) found = found || (f.name == name && f.bytes == want);
        EXPECT_TRUE(found) << name;
    }
}

TEST_F(BackendTest, PictureTypeFollowsItsBytes) {
    // The type comes from the stored picture's leading bytes: the PNG signature gives image/png,
    // and FF D8 FF gives image/jpeg.
    ctx.with_state([](SetupState& s) { s.picture = std::string("\x89PNG\r\n\x1a\n", 8) + "rest"; });
    EXPECT_EQ(serve_asset(ctx, "/picture").content_type, "image/png");
    ctx.with_state([](SetupState& s) { s.picture = std::string("\xff\xd8\xff", 3); });
    auto jpeg = serve_asset(ctx, "/picture");
    EXPECT_EQ(jpeg.status, 200);
    EXPECT_EQ(jpeg.content_type, "image/jpeg");
    EXPECT_EQ(jpeg.body, std::string("\xff\xd8\xff", 3));
}

TEST_F(BackendTest, WallpaperComesFromTheFileThePersonalSurveyNamed) {
    std::string path = "C:\\Users\\Ana\\Pictures\\Lake.jpg";
    // The wallpaper path is read from personal.look.wallpaper and the file is fetched from the
    // simulated PC. Its type follows the .jpg extension, not the bytes, since PNGBYTES comes back
    // as image/jpeg.
    ctx.with_state([&](SetupState& s) { s.personal = Json{{"look", {{"wallpaper", path}}}}; });
    EXPECT_EQ(serve_asset(ctx, "/wallpaper").status, 404);  // named, but not there
    pc.put_file(path, "PNGBYTES");
    auto asset = serve_asset(ctx, "/wallpaper");
    EXPECT_EQ(asset.status, 200);
    EXPECT_EQ(asset.content_type, "image/jpeg");
    EXPECT_EQ(asset.body, "PNGBYTES");
}

}  // namespace uxa::test
