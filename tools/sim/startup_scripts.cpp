// The start-up area's scripts: BitLocker's volume status (pc.json
// bitlocker.<letter>.status, else "FullyEncrypted" when protection is set
// either way, else "FullyDecrypted") and the system disk's EFI partition GUID.
#include "os/sim/pc.h"
#include "standin.h"
#include "startup/arm_start.h"
#include "startup/diagnostics.h"
#include "util/text.h"

namespace uxa::sim {

namespace {

ToolResult volume_status(Json& pc, const Captures& c) {
    const Json& bl = pc["bitlocker"];
    std::string letter = c.at("drive").substr(0, 1);
    if (bl.is_object())
        for (auto it = bl.begin(); it != bl.end(); ++it) {
            if (!iequals_ascii(it.key().substr(0, 1), letter) || !it->is_object()) continue;
            if (it->contains("status") && (*it)["status"].is_string()) return ps_json((*it)["status"]);
            if (it->contains("protection")) return ps_json("FullyEncrypted");
        }
    return ps_json("FullyDecrypted");
}

ToolResult esp_guid(Json& pc, const Captures&) {
    for (const auto& d : pc["disks"]) {
        if (!d.is_object() || !d.value("system", false)) continue;
        for (const auto& p : d["partitions"])
            if (p.is_object() && iequals_ascii(p.value("type", ""), "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}"))
                return ps_text(p.value("guid", "") + "\r\n");
    }
    return ps_text("\r\n");
}

ScriptRegistrar r1("bitlocker_status", bitlocker_script("{{q:drive}}"), volume_status);
ScriptRegistrar r2("esp_guid", esp_guid_script(), esp_guid);

}  // namespace

}  // namespace uxa::sim
