// Simulated PCs are made from presets: a base machine and, for every other
// preset, a JSON merge patch on top of it. Each area adds its presets in a file
// of its own through PresetRegistrar.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace uxa::sim {

struct PresetRegistrar {
    PresetRegistrar(std::string name, std::string description, std::string patch_json);
};

// Adds to the base machine itself, for every preset (an area's own facts of the PC).
struct BaseRegistrar {
    explicit BaseRegistrar(std::string patch_json);
};

// The base machine with the named preset applied; nothing for an unknown name.
std::optional<Json> make_preset(const std::string& name);
std::vector<std::pair<std::string, std::string>> preset_list();

}  // namespace uxa::sim
