// Presets for making room: a file near the end of Windows' drive that blocks
// the shrink, each of the kinds the room step meets.
#include "presets.h"

namespace uxa::sim {

namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

// C: on the base machine is 998838206464 bytes; the file ends 10 GiB before its end.
std::function<void(Json&)> blocked_by(std::string path, std::function<void(Json&)> also = nullptr) {
    return [path, also](Json& pc) {
        pc["disks"][0]["partitions"][2]["blockers"] =
            Json::array({{{"path", path}, {"end", 998838206464ull - 10 * kGiB}}});
        if (also) also(pc);
    };
}

PresetRegistrar hibernation("hibernation-in-the-way", "the hibernation file sits near the end of C:",
                            blocked_by("C:\\hiberfil.sys", [](Json& pc) {
                                pc["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power"]["HibernateEnabled"] = 1;
                            }));
PresetRegistrar pagefile("pagefile-in-the-way", "the page file sits near the end of C: (a restart frees it)",
                         blocked_by("C:\\pagefile.sys", [](Json& pc) {
                             pc["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management"]
                               ["PagingFiles"] = {{"multi", {"C:\\pagefile.sys 0 0"}}};
                             pc["paging"]["in_use"] = true;
                         }));
PresetRegistrar restore_points("restore-points-in-the-way", "Windows' restore points sit near the end of C:",
                               blocked_by("C:\\System Volume Information\\{3808876b-c176-4e48-b7ae-04046e6cc752}",
                                          [](Json& pc) {
                                              pc["restore"]["protection"]["C"] = true;
                                              pc["restore"]["points"] = Json::array({{{"description", "Windows Update"}}});
                                          }));
PresetRegistrar file_table("file-table-in-the-way", "the drive's file table sits near the end of C: (no way round)",
                           blocked_by("C:\\$MFT"));

}  // namespace

}  // namespace uxa::sim
