/*
 * Reads and writes Source, rejecting any "linux" value that is not a JSON object.
 */
#include "records/source.h"

namespace uxa {

Source Source::read(const Fields& f) {
    Source s{f.get<std::string>("windows"), f.get<std::string>("computer"), f.get<std::string>("user"),
             f.opt<Json>("linux")};
    if (s.linux_system && !s.linux_system->is_object()) fail_type("linux", "an object");
    return s;
}

Json Source::write() const {
    Json j = Json::object();
    j["windows"] = windows;
    j["computer"] = computer;
    j["user"] = user;
    // An absent value omits the key instead of writing null.
    if (linux_system) j["linux"] = *linux_system;
    return j;
}

}  // namespace uxa
