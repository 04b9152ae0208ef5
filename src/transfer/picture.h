// The person's Windows account picture: the largest ready-made size in the
// public folder under their SID, or else the images inside the container file
// in their roaming profile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace uxa {

// A picture file or container bigger than this is no picture: it is read whole,
// in the window and in the worker's settings step.
inline constexpr std::uint64_t kPictureLimit = 32ull << 20;

// The account's SID as whoami.exe gives it; nothing when the tool fails.
std::optional<std::string> account_sid();
// The picture's bytes, or nothing; every failure is silent.
std::optional<std::string> find_account_picture(std::string_view public_folder, std::string_view roaming_folder,
                                                const std::optional<std::string>& sid);
// "jpg", "png" or nothing (only these two can become Uxa's account picture).
std::optional<std::string> picture_kind(std::string_view bytes);
// The largest image embedded in a container's bytes; nothing when it holds none.
std::optional<std::string> picture_in_container(std::string_view data);

struct AccountPicture {
    std::string bytes;
    std::string kind;  // "jpg" or "png"
};
// The whole search with the folders this account's environment names; nothing
// without APPDATA, without a picture, or for a picture of another kind.
std::optional<AccountPicture> account_picture();

}  // namespace uxa
