/*
 * Writes one brought-over folder as JSON, nesting the online-only and unreadable counts under
 * "skipped".
 */
#include "transfer/brought.h"

namespace uxa {

Json Brought::write() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["windows_path"] = windows_path;
    j["mode"] = mode;
    j["path"] = path;
    j["files"] = files;
    j["bytes"] = bytes;
    j["skipped"] = Json{{"online_only", online_only}, {"unreadable", unreadable}};
    return j;
}

}  // namespace uxa
