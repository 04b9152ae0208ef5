// The JSON writer and strict reader of Folder.
#include "survey/folders.h"

namespace uxa {

// Reads back the same twelve keys write emits, so a written Folder returns with every field;
// "default" fills default_.
Folder Folder::read(const Fields& f) {
    Folder o;
    o.id = f.get<std::string>("id");
    o.name = f.get<std::string>("name");
    o.path = f.get<std::string>("path");
    o.default_ = f.get<bool>("default");
    o.files = f.get<std::uint64_t>("files");
    o.bytes = f.get<std::uint64_t>("bytes");
    o.occupied = f.get<std::uint64_t>("occupied");
    o.entries = f.get<std::uint64_t>("entries");
    o.online_only = f.get<std::uint64_t>("online_only");
    o.in_onedrive = f.get<bool>("in_onedrive");
    o.shareable = f.get<bool>("shareable");
    o.done = f.get<bool>("done");
    return o;
}

// Writes the measured counts and done too, so a stored record keeps its measurement state.
Json Folder::write() const {
    return {{"id", id},           {"name", name},         {"path", path},
            {"default", default_}, {"files", files},       {"bytes", bytes},
            {"occupied", occupied}, {"entries", entries},  {"online_only", online_only},
            {"in_onedrive", in_onedrive}, {"shareable", shareable}, {"done", done}};
}

}  // namespace uxa
