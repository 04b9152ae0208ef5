// Presets for the system checks and the folder survey: each changes one thing
// of the base machine (merge patches; arrays such as "disks" are replaced whole).
#include "presets.h"

namespace uxa::sim {

namespace {

// One gibibyte, 1073741824 bytes; nearly_full uses it to size the free space.
constexpr std::uint64_t kGiB = 1ull << 30;

// The base machine's disk with some of its traits changed.
struct DiskTraits {
    // The defaults reproduce the base machine's disk. Each preset function below changes only the
    // traits it needs.
    std::string bus = "NVMe";
    std::string model = "Samsung SSD 980 PRO 1TB";
    std::string media = "SSD";
    // The partition type written into the C: partition by disk_patch.
    std::string windows_type = "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}";
    // Bytes used on C:, stored as that partition's used field.
    std::uint64_t windows_used = 183609221120ull;
};

// Returns a patch holding a one-disk "disks" array. A preset built with it therefore replaces the
// whole disk list and must restate every partition.
std::string disk_patch(const DiskTraits& t) {
    // The partitions are contiguous: 1048576+272629760 = 273678336, +16777216 = 290455552,
    // +998838206464 = 999128662016, where the 1 GiB Recovery partition starts. That partition ends
    // 2482176 bytes before the disk's size.
    Json disk = Json::parse(R"({"number": 0, "size": 1000204886016, "style": "GPT", "boot": true, "system": true,
      "sector_size": 512, "partitions": [
        {"guid": "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01}", "type": "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}",
         "offset": 1048576, "size": 272629760, "file_system": "FAT32", "label": "SYSTEM"},
        {"guid": "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e02}", "type": "{e3c9e316-0b5c-4db8-817d-f92df00215ae}",
         "offset": 273678336, "size": 16777216},
        {"guid": "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}", "type": "",
         "offset": 290455552, "size": 998838206464, "letter": "C", "file_system": "NTFS", "label": "Windows"},
        {"guid": "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e04}", "type": "{de94bba4-06d1-4d40-a16a-bfd50179d6ac}",
         "offset": 999128662016, "size": 1073741824, "file_system": "NTFS", "label": "Recovery"}]})");
    disk["bus"] = t.bus;
    disk["model"] = t.model;
    disk["media"] = t.media;
    // Index 2 is the C: partition of the template above. Reordering the template would change
    // which partition gets these traits.
    disk["partitions"][2]["type"] = t.windows_type;
    disk["partitions"][2]["used"] = t.windows_used;
    return Json{{"disks", Json::array({disk})}}.dump();
}

// raid and usb change only bus, model and media; the partitions stay as in the base.
DiskTraits raid() {
    DiskTraits t;
    t.bus = "RAID";
    t.model = "Intel Raid 0 Volume";
    t.media = "Unspecified";
    return t;
}

DiskTraits usb() {
    DiskTraits t;
    t.bus = "USB";
    t.model = "SanDisk Extreme 1TB";
    t.media = "Unspecified";
    return t;
}

DiskTraits dynamic_disk() {
    DiskTraits t;
    t.windows_type = "{5808c8aa-7e8f-42e0-85d2-e1e90434cfb3}";  // LDM metadata: Windows on a dynamic disk
    return t;
}

DiskTraits nearly_full() {
    DiskTraits t;
    // 998838206464 - 42949672960 = 955888533504 bytes used out of C:'s 998838206464.
    t.windows_used = 998838206464ull - 40 * kGiB;  // 40 GB free
    return t;
}

// An old PC: legacy BIOS and an MBR disk (no partition GUIDs or types).
constexpr const char* kMbr = R"({
  "firmware": {"type": "bios", "secure_boot": false},
  "registry": {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State": null},
  "disks": [{"number": 0, "model": "ST1000LM035-1RK172", "bus": "SATA", "media": "HDD", "size": 1000204886016,
    "style": "MBR", "boot": true, "system": true, "sector_size": 512, "partitions": [
      {"offset": 1048576, "size": 104857600, "file_system": "NTFS", "label": "System Reserved", "active": true},
      {"offset": 105906176, "size": 999021707264, "letter": "C", "file_system": "NTFS", "label": "Windows",
       "used": 283609221120},
      {"offset": 999127613440, "size": 1073741824, "file_system": "NTFS", "label": "Recovery"}]}]
})";

// Only the firmware and the Secure Boot state key change, so the base GPT disk is kept. Under
// merge-patch rules the null removes that key from registry.
PresetRegistrar legacy_bios("legacy-bios", "starts in legacy BIOS mode (GPT disk, no Secure Boot)",
                            R"({"firmware": {"type": "bios", "secure_boot": false},
                                "registry": {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State": null}})");
// kMbr replaces the disk list with its own MBR disk and, as legacy-bios does, removes the Secure
// Boot state key. Its partitions are contiguous too: 1048576+104857600 = 105906176, then
// +999021707264 = 999127613440.
PresetRegistrar mbr_disk("mbr-disk", "an older PC: legacy BIOS and an MBR hard disk", kMbr);
PresetRegistrar raid_disk("raid", "the disk is in RAID mode (Intel RST)", disk_patch(raid()));
PresetRegistrar no_windows("no-windows-partition", "C: is on a dynamic disk, not a basic-data partition",
                           disk_patch(dynamic_disk()));
// 4294967296 is exactly 4 GiB; the 3650722201 below is 3.4 × 1073741824 rounded down.
PresetRegistrar little_memory("little-memory", "4 GB of memory", R"({"memory": 4294967296})");
PresetRegistrar too_little_memory("too-little-memory", "3.4 GB of memory", R"({"memory": 3650722201})");
PresetRegistrar on_battery("on-battery", "running on battery at 57%",
                           R"({"power": {"ac": false, "battery": true, "percent": 57}})");
// A protection member with no status makes the BitLocker status script report FullyEncrypted for
// C:.
PresetRegistrar bitlocker_on("bitlocker-on", "BitLocker protects C:", R"({"bitlocker": {"C": {"protection": 1}}})");
// Merged into registry, so only the Power key gains HiberbootEnabled and every other registry key
// stays.
PresetRegistrar fast_startup("fast-startup", "Windows' Fast Startup is on",
                             R"({"registry": {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power":
                                 {"HiberbootEnabled": 1}}})");
PresetRegistrar usb_disk("usb-disk", "Windows runs from a USB disk", disk_patch(usb()));
PresetRegistrar no_room("no-room", "only 40 GB free on C:", disk_patch(nearly_full()));
// Sets the environment variable and both known folders to paths under the same OneDrive folder.
PresetRegistrar onedrive("onedrive-documents", "Documents and Pictures are kept in OneDrive",
                         R"({"environment": {"OneDrive": "C:\\Users\\Ana\\OneDrive"},
                             "known_folders": {"Documents": "C:\\Users\\Ana\\OneDrive\\Documents",
                                               "Pictures": "C:\\Users\\Ana\\OneDrive\\Pictures"}})");
// A UNC path; only Documents is set, so the other known folders keep their base values.
PresetRegistrar network("network-documents", "Documents is redirected to a network share",
                        R"({"known_folders": {"Documents": "\\\\fileserver\\home\\Ana\\Documents"}})");

}  // namespace

}  // namespace uxa::sim
