// The lists in src/answers/data/, compiled in by cmake/answer_data.cmake. Lines
// starting with "#" are comments.
#pragma once

#include <string_view>
#include <vector>

namespace uxa::answer_data {

std::string_view reserved_user_names();
std::string_view setup_user_names();
std::string_view refused_name_characters();
std::string_view noncharacters();
std::string_view direction_overrides();
std::string_view tzdata_names();
std::string_view supported_locales();
std::string_view main_locales();

// The list's lines that are neither empty nor comments, trimmed.
std::vector<std::string_view> lines(std::string_view list);

}  // namespace uxa::answer_data
