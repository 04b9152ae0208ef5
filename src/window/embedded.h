// Files compiled into the executable (see cmake/page_assets.cmake).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace uxa {

struct EmbeddedFile {
    std::string_view name;  // relative to src/page, forward slashes
    std::string_view bytes;
};

// The page's files: index.html, app.css, app.js, the marks and the fonts.
std::span<const EmbeddedFile> page_files();
// WebView2Loader.dll when the build was given one; empty otherwise.
std::span<const EmbeddedFile> loader_files();

}  // namespace uxa
