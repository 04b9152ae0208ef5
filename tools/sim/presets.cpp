/*
 * Keeps a registry of simulated-PC presets keyed by name and builds a machine from one on request.
 * Registrar objects defined at namespace scope fill the preset map and a separate list of base
 * patches during static initialisation. Both containers are reached through function-local
 * statics, so they exist on first use whatever order the files are initialised in. make_preset
 * parses the base machine JSON, applies every base patch in registration order, then the preset's
 * own merge patch, then its edit function if it has one. preset_list reports names with
 * descriptions in the map's sorted order.
 */
#include "presets.h"

#include <map>

namespace uxa::sim {

namespace {

// One registered preset: patch is merge-patch text, and edit is an optional function run after all
// patches. A preset registered with an edit function gets "{}" as its patch, so its merge step
// changes nothing.
struct Preset {
    std::string description, patch;
    std::function<void(Json&)> edit;
};

// Returned by reference from a function-local static so registrars in other translation units can
// add to it during their static initialisation without depending on file order.
std::map<std::string, Preset>& presets() {
    static std::map<std::string, Preset> p;
    return p;
}

// A roomy UEFI laptop: one 1 TB NVMe disk, GPT, Windows 11 on C: with plenty free.
constexpr const char* kBase = R"json({
  "format": 1,
  "changes": 0,
  "environment": {
    "SystemRoot": "C:\\Windows",
    "SystemDrive": "C:",
    "windir": "C:\\Windows",
    "USERNAME": "Ana",
    "COMPUTERNAME": "ANA-LAPTOP",
    "USERPROFILE": "C:\\Users\\Ana",
    "LOCALAPPDATA": "C:\\Users\\Ana\\AppData\\Local",
    "APPDATA": "C:\\Users\\Ana\\AppData\\Roaming",
    "ProgramData": "C:\\ProgramData",
    "ProgramFiles": "C:\\Program Files",
    "ProgramFiles(x86)": "C:\\Program Files (x86)",
    "PROCESSOR_ARCHITECTURE": "AMD64"
  },
  "firmware": {"type": "uefi", "secure_boot": true, "variables": {}, "starts": "next",
               "boot": {"current": 0, "order": [0],
                        "options": {"0000": {"description": "Windows Boot Manager",
                                             "partition": "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01",
                                             "path": "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"}}}},
  "bcd": {"entries": {"{bootmgr}": {"description": "Windows Boot Manager", "device": "partition=\\Device\\HarddiskVolume1",
                                    "path": "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"}},
          "displayorder": ["{bootmgr}"]},
  "boot": {"count": 41, "time": "2026-12-12T07:58:00Z", "shutdown_time": "2026-12-11T22:10:00Z"},
  "memory": 17179869184,
  "processor": {"name": "Intel(R) Core(TM) i7-1260P", "cores": 12, "x64": true},
  "power": {"ac": true, "battery": true, "percent": 85},
  "graphics": [{"name": "Intel(R) Iris(R) Xe Graphics", "vendor_id": 32902, "memory": 134217728}],
  "user": {"name": "Ana", "full_name": "Ana Lima", "sid": "S-1-5-21-1004336348-1177238915-682003330-1001"},
  "registry": {
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": {
      "ProductName": "Windows 10 Pro",
      "DisplayVersion": "24H2",
      "CurrentBuild": "26100",
      "CurrentBuildNumber": "26100",
      "EditionID": "Professional"
    },
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-1004336348-1177238915-682003330-1001": {
      "ProfileImagePath": "C:\\Users\\Ana"
    },
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power": {"HiberbootEnabled": 0},
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters": {"BootId": 41},
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce": {},
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders": {
      "Personal": {"expand": "%USERPROFILE%\\Documents"}
    },
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders": {"Personal": "C:\\Users\\Ana\\Documents"},
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State": {"UEFISecureBootEnabled": 1},
    "HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0": {"ProcessorNameString": "12th Gen Intel(R) Core(TM) i7-1260P"}
  },
  "known_folders_registered": {},
  "known_folders": {
    "Documents": "C:\\Users\\Ana\\Documents",
    "Desktop": "C:\\Users\\Ana\\Desktop",
    "Pictures": "C:\\Users\\Ana\\Pictures",
    "Music": "C:\\Users\\Ana\\Music",
    "Videos": "C:\\Users\\Ana\\Videos",
    "Downloads": "C:\\Users\\Ana\\Downloads"
  },
  "disks": [
    {
      "number": 0,
      "model": "Samsung SSD 980 PRO 1TB",
      "bus": "NVMe",
      "media": "SSD",
      "sector_size": 512,
      "size": 1000204886016,
      "style": "GPT",
      "boot": true,
      "system": true,
      "partitions": [
        {"guid": "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01}", "type": "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}",
         "offset": 1048576, "size": 272629760, "file_system": "FAT32", "label": "SYSTEM"},
        {"guid": "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e02}", "type": "{e3c9e316-0b5c-4db8-817d-f92df00215ae}",
         "offset": 273678336, "size": 16777216},
        {"guid": "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}", "type": "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}",
         "offset": 290455552, "size": 998838206464, "letter": "C", "file_system": "NTFS", "label": "Windows",
         "used": 183609221120},
        {"guid": "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e04}", "type": "{de94bba4-06d1-4d40-a16a-bfd50179d6ac}",
         "offset": 999128662016, "size": 1073741824, "file_system": "NTFS", "label": "Recovery"}
      ]
    }
  ],
  "bitlocker": {},
  "faults": {"fail": {}, "elevation_refused": false, "crash_after": null},
  "shell": {"opened": []}
})json";

}  // namespace

// operator[] assigns over any existing entry, so registering the same name twice keeps only the
// later preset.
PresetRegistrar::PresetRegistrar(std::string name, std::string description, std::string patch_json) {
    presets()[std::move(name)] = {std::move(description), std::move(patch_json), nullptr};
}

// The edit function receives the whole machine after every patch is merged, so it can reach into
// arrays by index; a merge patch can only replace an array whole.
PresetRegistrar::PresetRegistrar(std::string name, std::string description, std::function<void(Json&)> edit) {
    presets()[std::move(name)] = {std::move(description), "{}", std::move(edit)};
}

// Same function-local static pattern. Patches stay in push order, which is the order make_preset
// applies them, so a later base patch wins on a key both set.
std::vector<std::string>& base_patches() {
    static std::vector<std::string> p;
    return p;
}

BaseRegistrar::BaseRegistrar(std::string patch_json) { base_patches().push_back(std::move(patch_json)); }

// The base machine itself, offered as a preset with an empty patch: building it yields kBase plus
// the base patches and nothing else.
static PresetRegistrar roomy("roomy-laptop", "a roomy UEFI laptop: 1 TB NVMe, Windows 11, 800 GB free", "{}");

// An unknown name returns nullopt before anything is parsed.
std::optional<Json> make_preset(const std::string& name) {
    auto it = presets().find(name);
    if (it == presets().end()) return std::nullopt;
    // Parsed afresh on every call, so each built machine is a new value that later edits can
    // change without touching other presets.
    Json pc = Json::parse(kBase);
    // Order matters: base patches, then the preset's patch, then edit. For example, if a base
    // patch adds a key and the preset's patch sets it to null, merge-patch rules remove it from
    // the result.
    for (const auto& patch : base_patches()) pc.merge_patch(Json::parse(patch));
    pc.merge_patch(Json::parse(it->second.patch));
    if (it->second.edit) it->second.edit(pc);
    return pc;
}

// Walks a std::map, so names come out in ascending lexical order, e.g. "file-table-in-the-way"
// before "roomy-laptop".
std::vector<std::pair<std::string, std::string>> preset_list() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, p] : presets()) out.emplace_back(name, p.description);
    return out;
}

}  // namespace uxa::sim
