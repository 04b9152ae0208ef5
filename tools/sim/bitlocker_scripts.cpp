// The bitlocker step's scripts: the drive's protection status ("On" when
// bitlocker.<letter>.protection is 1, else "Off") and Suspend-BitLocker, which
// sets protection 0 and records the restarts it lasts in reboot_count.
// Faults: ps:bitlocker_protection, ps:bitlocker_suspend.
#include "os/sim/pc.h"
#include "standin.h"
#include "util/text.h"
#include "worker/steps/bitlocker_scripts.h"

namespace uxa::sim {

namespace {

Json* volume(Json& pc, const std::string& mount) {
    Json& bl = pc["bitlocker"];
    if (!bl.is_object()) return nullptr;
    for (auto it = bl.begin(); it != bl.end(); ++it)
        if (iequals_ascii(it.key().substr(0, 1), mount.substr(0, 1)) && it->is_object()) return &*it;
    return nullptr;
}

ToolResult protection(Json& pc, const Captures& c) {
    Json* v = volume(pc, c.at("mount"));
    bool on = v && v->contains("protection") && (*v)["protection"] == 1;
    return ps_text(on ? "On\r\n" : "Off\r\n");
}

ToolResult suspend(Json& pc, const Captures& c) {
    Json* v = volume(pc, c.at("mount"));
    if (!v) return ps_fail("BitLocker isn't turned on for " + c.at("mount"));
    (*v)["protection"] = 0;
    (*v)["reboot_count"] = std::stoi(c.at("count"));
    return ps_text("");
}

ScriptRegistrar r1("bitlocker_protection", bitlocker_script::protection("{{q:mount}}"), protection);
ScriptRegistrar r2("bitlocker_suspend", [] {
    std::string s = bitlocker_script::suspend("{{q:mount}}");
    replace_all(s, "-RebootCount 2", "-RebootCount {{n:count}}");
    return s;
}(), suspend);

}  // namespace

}  // namespace uxa::sim
