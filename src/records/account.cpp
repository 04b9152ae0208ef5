/*
 * Reads and writes the Account record as a JSON object; picture is read with opt, so it may be
 * absent, and its key is written only when it is set.
 */
#include "records/account.h"

namespace uxa {

Account Account::read(const Fields& f) {
    return {f.get<std::string>("realname"), f.get<std::string>("username"), f.get<std::string>("hostname"),
            f.opt<std::string>("picture")};
}

Json Account::write() const {
    Json j = Json::object();
    j["realname"] = realname;
    j["username"] = username;
    j["hostname"] = hostname;
    if (picture) j["picture"] = *picture;
    return j;
}

}  // namespace uxa
