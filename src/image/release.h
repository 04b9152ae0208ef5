// The release record: what is installed and where it comes from.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "util/json.h"

namespace uxa {

struct Release {
    std::string version;
    std::string name;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;

    static Release read(const Fields& f);
    Json write() const;
};

// The record compiled into this copy of Setup (empty when its text can't be read).
Release builtin_release();
std::string builtin_release_text();
std::expected<Release, std::string> read_release(std::string_view json_text);

}  // namespace uxa
