// Stand-ins for the console tools the undo runs: mountvol.exe (the system
// disk's EFI partition gets or loses a drive letter) and powercfg.exe
// (hibernation); bcdedit.exe is in startup_bcdedit.cpp. Other uses of these
// tools fail plainly until their areas add them here.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "os/sim/pc.h"
#include "standin.h"
#include "util/text.h"

namespace uxa::sim {

namespace fs = std::filesystem;

namespace {

// A failure exits with code 1 and puts the message on the error stream, ending in CRLF.
ToolResult fail(std::string text) { return {1, "", std::move(text) + "\r\n"}; }
// Success exits with 0; when no text is given, Windows' usual success message is printed.
ToolResult ok(std::string text = "The operation completed successfully.\r\n") { return {0, std::move(text), ""}; }

std::string text_of(const Json& o, const char* key) {
    // The result is empty when the object, the key or a string value is missing.
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

bool is_drive(const std::string& arg) {
    // Only a bare drive such as "E:" passes, without a backslash.
    return arg.size() == 2 && arg[1] == ':' && std::isalpha(static_cast<unsigned char>(arg[0]));
}

Json* system_esp(Json& pc) {
    for (auto& d : pc["disks"]) {
        // Only disks marked system are searched, and the first EFI-type partition found on them is
        // used.
        if (!d.value("system", false)) continue;
        for (auto& p : d["partitions"])
            if (iequals_ascii(text_of(p, "type"), "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}")) return &p;
    }
    return nullptr;
}

ToolResult mountvol(Json& pc, const std::vector<std::string>& args) {
    // Only "mountvol X: /s" and "mountvol X: /d" are simulated.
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
        // The first and last characters are dropped, so a braced GUID names the same volumes
        // folder that volume_dir uses.
        guid = guid.substr(1, guid.size() - 2);
        std::string target = pc_dir().value_or(".") + "/volumes/" + guid;
        fs::create_directories(target, ec);
        fs::create_directories(pc_dir().value_or(".") + "/drives", ec);
        fs::create_directory_symlink(target, link, ec);
        (*esp)["letter"] = letter;
        return ok("");
    }
    if (args[1] == "/d") {
        // Removing a letter searches every disk and takes the first partition holding it; an
        // unused letter fails.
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

ToolResult powercfg(Json& pc, const std::vector<std::string>& args) {
    if (args.size() != 2 || !iequals_ascii(args[0], "/hibernate") || (args[1] != "on" && args[1] != "off"))
        return fail("powercfg: this use is not simulated.");
    Json& reg = pc["registry"];
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power";
    Json* k = nullptr;
    for (auto it = reg.begin(); it != reg.end(); ++it)
        if (iequals_ascii(it.key(), key)) k = &*it;
    // A missing key is created as an empty object before the value is set.
    if (!k) k = &(reg[key] = Json::object());
    (*k)["HibernateEnabled"] = args[1] == "on" ? 1 : 0;
    // Windows deletes the hibernation file when hibernation goes off, and makes it again when it comes back.
    const char* drive = std::getenv("SystemDrive");
    // The file's host location is found through host_path from the system drive, falling back to
    // C:.
    std::string file = host_path(std::string(drive && *drive ? drive : "C:") + "\\hiberfil.sys");
    std::error_code ec;
    if (args[1] == "off") fs::remove(file, ec);
    else if (!fs::exists(file, ec)) std::ofstream(file, std::ios::binary).put('\0');
    return ok("");
}

ToolRegistrar t1("mountvol.exe", mountvol);
ToolRegistrar t3("powercfg.exe", powercfg);

}  // namespace

}  // namespace uxa::sim
