/*
 * Answers the page's requests by path: the query is cut off, two paths come from the setup state
 * and the rest map through a fixed table to files embedded in the program. A lookup that finds
 * nothing returns a default Asset; a found one has status 200, its content type and its bytes. The
 * state is read under with_state, and file reading happens outside it.
 */
#include "window/assets.h"

#include <array>

#include "os/files.h"
#include "transfer/personal.h"
#include "window/embedded.h"

namespace uxa {

namespace {

struct Route {
    std::string_view path;
    std::string_view file;
    std::string_view type;
};

// Both "/" and "/index.html" give the same page; any path not listed here gets no embedded file.
constexpr std::array<Route, 8> kRoutes = {{
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/app.css", "app.css", "text/css; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/mark.svg", "mark.svg", "image/svg+xml"},
    {"/mark-ink.svg", "mark-ink.svg", "image/svg+xml"},
    {"/setup-serif.ttf", "setup-serif.ttf", "font/ttf"},
    {"/uxa-sans.woff2", "uxa-sans.woff2", "font/woff2"},
}};

os::Asset found(std::string_view type, std::string body) { return {200, std::string(type), std::move(body)}; }

os::Asset embedded(const Route& route) {
    for (const auto& f : page_files())
        if (f.name == route.file) return found(route.type, std::string(f.bytes));
    return {};
}

os::Asset wallpaper(const SetupContext& ctx) {
    // The wallpaper path is taken from the personal look object only when every level exists and
    // has the expected type.
    auto path = ctx.with_state([](SetupState& s) -> std::optional<std::string> {
        if (!s.personal) return std::nullopt;
        auto look = s.personal->find("look");
        if (look == s.personal->end() || !look->is_object()) return std::nullopt;
        auto w = look->find("wallpaper");
        if (w == look->end() || !w->is_string()) return std::nullopt;
        return w->get<std::string>();
    });
    if (!path) return {};
    // Read after the lock is released.
    auto bytes = os::read_file(*path, kWallpaperLimit);
    if (!bytes) return {};
    return found("image/jpeg", std::move(*bytes));
}

os::Asset picture(const SetupContext& ctx) {
    auto bytes = ctx.with_state([](SetupState& s) { return s.picture; });
    if (!bytes) return {};
    // A picture that starts with the PNG signature is served as PNG; anything else is labeled
    // JPEG.
    bool png = bytes->starts_with(std::string_view("\x89PNG", 4));
    return found(png ? "image/png" : "image/jpeg", std::move(*bytes));
}

}  // namespace

os::Asset serve_asset(const SetupContext& ctx, std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    // A target that is only a query, or empty, means the root page.
    if (path.empty()) path = "/";
    if (path == "/wallpaper") return wallpaper(ctx);
    if (path == "/picture") return picture(ctx);
    for (const auto& route : kRoutes)
        if (route.path == path) return embedded(route);
    return {};
}

}  // namespace uxa
