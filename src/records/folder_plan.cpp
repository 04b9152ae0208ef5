/*
 * Reads and writes the page's per-folder Choice and the install order's FolderPlan as flat JSON
 * objects with one key per field; every key is read with get rather than opt, and write emits the
 * same key names that read looks for.
 */
#include "records/folder_plan.h"

namespace uxa {

Choice Choice::read(const Fields& f) { return {f.get<std::string>("id"), f.get<std::string>("mode")}; }

Json Choice::write() const {
    Json j = Json::object();
    j["id"] = id;
    j["mode"] = mode;
    return j;
}

FolderPlan FolderPlan::read(const Fields& f) {
    return {f.get<std::string>("id"),        f.get<std::string>("name"),     f.get<std::string>("path"),
            f.get<std::string>("mode"),      f.get<std::uint64_t>("bytes"),  f.get<std::uint64_t>("occupied"),
            f.get<std::uint64_t>("entries")};
}

Json FolderPlan::write() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["path"] = path;
    j["mode"] = mode;
    j["bytes"] = bytes;
    j["occupied"] = occupied;
    j["entries"] = entries;
    return j;
}

}  // namespace uxa
