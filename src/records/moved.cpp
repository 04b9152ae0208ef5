/*
 * Converts the folder-move records to and from JSON: Moved for a finished move, MoveIntent for one
 * asked of Windows but not yet reported, Outcome for the window's answer to a move request, and
 * the list of folders a move back left where they were.
 */
#include "records/moved.h"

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

MoveIntent MoveIntent::read(const Fields& f) {
    return {f.get<std::string>("id"), f.get<std::string>("from"), f.get<std::string>("to")};
}

Json MoveIntent::write() const { return Json{{"id", id}, {"from", from}, {"to", to}}; }

// stayed is read by hand as an array of two-string arrays; any other shape goes to fail_type with
// the entry's path, such as "stayed[1][0]" for a non-string id in the second pair.
Outcome Outcome::read(const Fields& f) {
    Outcome o;
    o.moved = f.get<std::vector<Moved>>("moved");
    const Json& stayed = f.get<Json>("stayed");
    if (!stayed.is_array()) fail_type("stayed", "an array");
    for (std::size_t i = 0; i < stayed.size(); ++i) {
        const Json& pair = stayed[i];
        std::string where = "stayed[" + std::to_string(i) + "]";
        if (!pair.is_array() || pair.size() != 2) fail_type(where, "an [id, note] pair");
        o.stayed.emplace_back(Fields::convert<std::string>(pair[0], where + "[0]"),
                              Fields::convert<std::string>(pair[1], where + "[1]"));
    }
    return o;
}

Json Outcome::write() const {
    Json j = Json::object();
    Json m = Json::array();
    for (const auto& x : moved) m.push_back(x.write());
    j["moved"] = std::move(m);
    Json s = Json::array();
    // Each pair is written as a two-element array, the shape read expects.
    for (const auto& [id, note] : stayed) s.push_back(Json::array({id, note}));
    j["stayed"] = std::move(s);
    return j;
}

// One malformed pair makes the whole answer nothing rather than a partial list; an empty failed
// array gives an empty list.
std::optional<MoveBackFailures> read_move_back_failures(const Json& answer) {
    if (!answer.is_object() || !answer.contains("failed") || !answer["failed"].is_array()) return std::nullopt;
    MoveBackFailures out;
    for (const auto& pair : answer["failed"]) {
        if (!pair.is_array() || pair.size() != 2 || !pair[1].is_string()) return std::nullopt;
        auto moved = read_value<Moved>(pair[0]);
        if (!moved) return std::nullopt;
        out.emplace_back(*moved, pair[1].get<std::string>());
    }
    return out;
}

}  // namespace uxa
