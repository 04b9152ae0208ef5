/*
 * Splits a list text into lines, trims each one, and keeps only those that are not empty and do
 * not start with '#'; the account checks read their character ranges and reserved names through
 * it.
 */
#include "answers/data.h"

#include "util/text.h"

namespace uxa::answer_data {

std::vector<std::string_view> lines(std::string_view list) {
    std::vector<std::string_view> out;
    while (!list.empty()) {
        auto end = list.find('\n');
        std::string_view line = trim(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!line.empty() && line.front() != '#') out.push_back(line);
    }
    return out;
}

}  // namespace uxa::answer_data
