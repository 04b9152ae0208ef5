// Stand-ins for the console tools the undo runs: mountvol.exe (the system
// disk's EFI partition gets or loses a drive letter), bcdedit.exe (boot
// entries in pc.json "bcd") and powercfg.exe (hibernation). Other uses of
// these tools fail plainly until their areas add them here.
#include <cstdlib>
#include <filesystem>

#include "os/sim/pc.h"
#include "standin.h"
#include "util/text.h"

namespace uxa::sim {

namespace fs = std::filesystem;

namespace {

ToolResult fail(std::string text) { return {1, "", std::move(text) + "\r\n"}; }
ToolResult ok(std::string text = "The operation completed successfully.\r\n") { return {0, std::move(text), ""}; }

std::string text_of(const Json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

bool is_drive(const std::string& arg) {
    return arg.size() == 2 && arg[1] == ':' && std::isalpha(static_cast<unsigned char>(arg[0]));
}

Json* system_esp(Json& pc) {
    for (auto& d : pc["disks"]) {
        if (!d.value("system", false)) continue;
        for (auto& p : d["partitions"])
            if (iequals_ascii(text_of(p, "type"), "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}")) return &p;
    }
    return nullptr;
}

ToolResult mountvol(Json& pc, const std::vector<std::string>& args) {
    if (args.size() != 2 || !is_drive(args[0])) return fail("mountvol: this use is not simulated.");
    std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(args[0][0]))));
    std::string link = pc_dir().value_or(".") + "/drives/" + letter;
    std::error_code ec;
    if (args[1] == "/s") {
        for (const auto& d : pc["disks"])
            for (const auto& p : d["partitions"])
                if (iequals_ascii(text_of(p, "letter"), letter)) return fail("The directory is not empty.");
        Json* esp = system_esp(pc);
        if (!esp) return fail("The system cannot find the file specified.");
        std::string guid = to_lower_ascii(text_of(*esp, "guid"));
        guid = guid.substr(1, guid.size() - 2);
        std::string target = pc_dir().value_or(".") + "/volumes/" + guid;
        fs::create_directories(target, ec);
        fs::create_directories(pc_dir().value_or(".") + "/drives", ec);
        fs::create_directory_symlink(target, link, ec);
        (*esp)["letter"] = letter;
        return ok("");
    }
    if (args[1] == "/d") {
        for (auto& d : pc["disks"])
            for (auto& p : d["partitions"])
                if (iequals_ascii(text_of(p, "letter"), letter)) {
                    p.erase("letter");
                    if (fs::is_symlink(link, ec)) fs::remove(link, ec);
                    return ok("");
                }
        return fail("The system cannot find the file specified.");
    }
    return fail("mountvol: this use is not simulated.");
}

// pc.json "bcd": {"entries": {"{id}": {"description", "path"}}, "displayorder": ["{id}", ...]}.
Json& bcd(Json& pc) {
    Json& b = pc["bcd"];
    if (!b.is_object()) b = Json::object();
    if (!b.contains("entries") || !b["entries"].is_object()) b["entries"] = Json::object();
    if (!b.contains("displayorder") || !b["displayorder"].is_array()) b["displayorder"] = Json::array();
    return b;
}

Json* entry(Json& b, const std::string& id) {
    for (auto it = b["entries"].begin(); it != b["entries"].end(); ++it)
        if (iequals_ascii(it.key(), id)) return &*it;
    return nullptr;
}

void drop_from_order(Json& b, const std::string& id) {
    Json order = Json::array();
    for (const auto& x : b["displayorder"])
        if (!iequals_ascii(x.get<std::string>(), id)) order.push_back(x);
    b["displayorder"] = order;
}

std::string listing(Json& b) {
    std::string out = "Firmware Boot Manager\r\n---------------------\r\nidentifier              {fwbootmgr}\r\n";
    bool first = true;
    for (const auto& x : b["displayorder"]) {
        out += (first ? "displayorder            " : "                        ") + x.get<std::string>() + "\r\n";
        first = false;
    }
    for (auto it = b["entries"].begin(); it != b["entries"].end(); ++it) {
        out += "\r\nFirmware Application (101fffff)\r\n-------------------------------\r\nidentifier              " +
               it.key() + "\r\n";
        if (!text_of(*it, "path").empty()) out += "path                    " + text_of(*it, "path") + "\r\n";
        out += "description             " + text_of(*it, "description") + "\r\n";
    }
    return out;
}

ToolResult bcdedit(Json& pc, const std::vector<std::string>& args) {
    Json& b = bcd(pc);
    if (args.size() == 2 && args[0] == "/delete") {
        if (!entry(b, args[1]))
            return fail("The delete command specified is not valid.\r\nThe system cannot find the file specified.");
        for (auto it = b["entries"].begin(); it != b["entries"].end(); ++it)
            if (iequals_ascii(it.key(), args[1])) {
                b["entries"].erase(it);
                break;
            }
        drop_from_order(b, args[1]);
        return ok();
    }
    if (args.size() == 2 && args[0] == "/enum" && iequals_ascii(args[1], "firmware")) return ok(listing(b));
    if (args.size() == 4 && args[0] == "/set" && args[2] == "path") {
        Json* e = entry(b, args[1]);
        if (!e) return fail("The set command specified is not valid.\r\nThe system cannot find the file specified.");
        (*e)["path"] = args[3];
        return ok();
    }
    if (args.size() == 5 && args[0] == "/set" && args[1] == "{fwbootmgr}" && args[2] == "displayorder" &&
        args[4] == "/addfirst") {
        drop_from_order(b, args[3]);
        b["displayorder"].insert(b["displayorder"].begin(), args[3]);
        return ok();
    }
    return fail("bcdedit: this use is not simulated.");
}

ToolResult powercfg(Json& pc, const std::vector<std::string>& args) {
    if (args.size() != 2 || !iequals_ascii(args[0], "/hibernate") || (args[1] != "on" && args[1] != "off"))
        return fail("powercfg: this use is not simulated.");
    Json& reg = pc["registry"];
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power";
    Json* k = nullptr;
    for (auto it = reg.begin(); it != reg.end(); ++it)
        if (iequals_ascii(it.key(), key)) k = &*it;
    if (!k) k = &(reg[key] = Json::object());
    (*k)["HibernateEnabled"] = args[1] == "on" ? 1 : 0;
    return ok("");
}

ToolRegistrar t1("mountvol.exe", mountvol);
ToolRegistrar t2("bcdedit.exe", bcdedit);
ToolRegistrar t3("powercfg.exe", powercfg);

}  // namespace

}  // namespace uxa::sim
