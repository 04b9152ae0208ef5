/*
 * Converts a Moved record to and from its JSON form, using the same five keys in both directions.
 */
#include "worker/moved.h"

namespace uxa {

Moved Moved::read(const Fields& f) {
    return {f.get<std::string>("id"), f.get<std::string>("from"), f.get<std::string>("to"),
            f.get<std::uint64_t>("files"), f.get<std::uint64_t>("bytes")};
}

Json Moved::write() const {
    Json j = Json::object();
    j["id"] = id;
    j["from"] = from;
    j["to"] = to;
    j["files"] = files;
    j["bytes"] = bytes;
    return j;
}

}  // namespace uxa
