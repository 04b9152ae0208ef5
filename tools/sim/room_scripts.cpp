// The stand-in PowerShell's answers to the room and restore steps. Windows'
// partition can't shrink below its `min`, nor below the end of a file that
// sits near the end of the drive (partition `blockers`: {"path", "end"}, end
// counted from the partition's start). A blocker counts while its file exists
// (the file table always; restore points while `restore.points` holds any).
// Measuring logs the Defrag event Windows would (`events.defrag`).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "disk_model.h"
#include "os/sim/pc.h"
#include "runner/runner.h"
#include "standin.h"
#include "util/text.h"
#include "worker/steps/paging.h"
#include "worker/steps/room.h"
#include "worker/steps/room_scripts.h"

namespace uxa::sim {

namespace {

using namespace disk_model;
namespace fs = std::filesystem;

// Stored lower-case and with its leading backslash because blocker_present lower-cases the blocker
// path before testing how it ends.
constexpr const char* kRestoreFolder = "\\system volume information\\{3808876b-c176-4e48-b7ae-04046e6cc752}";

// Now as .NET's round-trip format writes it (UTC), which sorts as text.
std::string now_o() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Microseconds past the last whole second; the whole seconds come from t. For example,
    // 1.2345678 s past a second gives 234567.
    auto ticks = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[48];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[64];
    // .NET ticks are 100 ns, so six microsecond digits plus a literal 0 make its seven fraction
    // digits, e.g. "2026-12-12T08:00:00.2345670Z". The fixed width is what lets blocking_file
    // compare these times as plain text.
    std::snprintf(out, sizeof out, "%s.%06lld0Z", buf, static_cast<long long>(ticks));
    return out;
}

// Reads the host process's SystemDrive and keeps only its first character; unset or empty gives
// "C".
std::string system_letter() {
    const char* d = std::getenv("SystemDrive");
    return d && *d ? std::string(1, d[0]) : "C";
}

bool blocker_present(const Json& pc, const std::string& path) {
    std::string p = to_lower_ascii(path);
    // The file table counts as always present, so a $MFT blocker can never be cleared by deleting
    // files.
    if (p.ends_with("\\$mft")) return true;
    // Restore-point blockers count while restore.points is non-empty; a missing restore object or
    // points array counts as absent.
    if (p.ends_with(kRestoreFolder)) return pc.contains("restore") && pc["restore"].contains("points") && !pc["restore"]["points"].empty();
    std::error_code ec;
    // Any other blocker is a real file under the PC's folder. The error_code overload of exists
    // returns false on error, so an unreadable path counts as absent.
    return fs::exists(host_path(path), ec);
}

// The smallest size Windows supports now, and the file that sets it (if a file does).
std::pair<std::uint64_t, std::string> size_min(const Json& pc, const Json& part) {
    // The floor starts at the partition's min when it has one, otherwise at its used bytes.
    std::uint64_t min = part.contains("min") ? number_of(part, "min") : number_of(part, "used");
    std::string by;
    // Only a present blocker whose end is above the current floor raises it, and the highest such
    // end wins. For example, used 183609221120 with the page-file blocker ending at 998838206464 -
    // 10 GiB gives min 988100788224 and that blocker's path. by stays empty when min or used sets
    // the floor.
    if (part.contains("blockers"))
        for (const auto& b : part["blockers"])
            if (blocker_present(pc, text_of(b, "path")) && number_of(b, "end") > min) {
                min = number_of(b, "end");
                by = text_of(b, "path");
            }
    return {min, by};
}

// Appends to events.defrag, which the JSON creates on first push; blocking_file later finds these
// entries by volume and time.
void log_defrag(Json& pc, const Json& part, const std::string& file) {
    pc["events"]["defrag"].push_back({{"time", now_o()}, {"volume", volume_path(text_of(part, "guid"))}, {"path", file}});
}

// Pointers into the PC's JSON, both null when nothing matched; callers test part.
struct Found {
    Json* disk = nullptr;
    Json* part = nullptr;
};
// The first partition on any disk whose letter matches, ignoring ASCII case, wins.
Found lettered(Json& pc, const std::string& letter) {
    for (auto& d : pc["disks"])
        for (auto& p : d["partitions"])
            if (iequals_ascii(text_of(p, "letter"), letter)) return {&d, &p};
    return {};
}

// Same wording as Get-Partition's error for an unknown drive letter, so the caller sees the text
// real Windows would give.
ToolResult no_letter(const std::string& l) {
    return ps_fail("No MSFT_Partition objects found with property 'DriveLetter' equal to '" + l +
                   "'.  Verify the value of the property and retry.");
}

ToolResult measure(Json& pc, const Captures& c) {
    // Both the measured drive and the system drive must resolve; the system drive's disk number is
    // reported as system_disk.
    auto w = lettered(pc, c.at("letter"));
    auto s = lettered(pc, system_letter());
    if (!w.part) return no_letter(c.at("letter"));
    if (!s.part) return no_letter(system_letter());
    // Taken before any defrag event is logged below, so an event this call logs is never earlier
    // than since, and blocking_file, given this value, will find it.
    std::string since = now_o();
    auto [min, by] = size_min(pc, *w.part);
    // Logs only when a present blocker, not min or used, sets the floor.
    if (!by.empty()) log_defrag(pc, *w.part, by);
    std::uint64_t size = number_of(*w.part, "size"), used = number_of(*w.part, "used");
    // The partition was found on this very disk, so looking it up by its own guid succeeds.
    std::size_t at = *find_by_guid(*w.disk, text_of(*w.part, "guid"));
    // min is capped at size, so a blocker ending past the partition never yields a minimum above
    // it; free falls to 0 when used exceeds size.
    return ps_json({{"disk", number_of(*w.disk, "number")},
                    {"system_disk", number_of(*s.disk, "number")},
                    {"guid", text_of(*w.part, "guid")},
                    {"number", partition_number(*w.disk, at)},
                    {"min", std::min(min, size)},
                    {"size", size},
                    {"free", size > used ? size - used : 0},
                    {"volume", volume_path(text_of(*w.part, "guid"))},
                    {"since", since}});
}

ToolResult shrink(Json& pc, const Captures& c) {
    Json* disk = disk_by_number(pc, c.at("disk"));
    if (!disk) return ps_fail("No MSFT_Disk objects found with property 'Number' equal to '" + c.at("disk") + "'.");
    auto at = find_by_number(*disk, c.at("number"));
    if (!at) return ps_fail("No MSFT_Partition objects found with property 'PartitionNumber'.");
    Json& part = (*disk)["partitions"][*at];
    // The size capture passed through an n: hole, which takes only digits.
    std::uint64_t size = std::stoull(c.at("size"));
    auto [min, by] = size_min(pc, part);
    // Rejects both a size below the floor and any growth. For example, with the page-file blocker
    // present, asking for 900000000000 fails with Size Not Supported and logs the page file as the
    // blocking file, as measure would.
    if (size < min || size > number_of(part, "size")) {
        if (!by.empty()) log_defrag(pc, part, by);
        return ps_fail("Size Not Supported");
    }
    // Only size changes and offset stays, so the freed space lies after the partition's new end.
    part["size"] = size;
    Json paths = Json::array();
    // The drive root comes first when the partition has a letter, then the volume path.
    if (!text_of(part, "letter").empty()) paths.push_back(text_of(part, "letter") + ":\\");
    paths.push_back(volume_path(text_of(part, "guid")));
    return ps_json({{"number", partition_number(*disk, *at)},
                    {"guid", text_of(part, "guid")},
                    {"offset", number_of(part, "offset")},
                    {"size", size},
                    {"access_paths", paths}});
}

ToolResult blocking_file(Json& pc, const Captures& c) {
    if (pc.contains("events") && pc["events"].contains("defrag"))
        for (const auto& e : pc["events"]["defrag"]) {
            // Trailing backslashes are stripped from both sides, so a volume path given with or
            // without its final backslash matches.
            std::string v = text_of(e, "volume"), want = c.at("volume");
            while (v.ends_with('\\')) v.pop_back();
            while (want.ends_with('\\')) want.pop_back();
            // Times compare as text, which orders correctly because now_o writes fixed-width UTC.
            // The first matching event in log order answers; with none the answer is JSON null.
            if (text_of(e, "time") >= c.at("since") && iequals_ascii(v, want)) return ps_json(text_of(e, "path"));
        }
    return ps_json(nullptr);
}

// A page file in use (`paging.in_use`) or a hibernation file while hibernation is on can't be deleted.
bool in_use(const Json& pc, const std::string& path) {
    std::string p = to_lower_ascii(path);
    // Only page and swap files count as in use, and only while paging.in_use is true; restart_pc
    // recomputes that flag on each restart.
    if (p.ends_with("\\pagefile.sys") || p.ends_with("\\swapfile.sys"))
        return pc.contains("paging") && pc["paging"].value("in_use", false);
    return false;
}

ToolResult remove_item(Json& pc, const Captures& c) {
    const std::string& path = c.at("path");
    std::error_code ec;
    // Existence is checked first, so a missing page file reports not found rather than in use.
    if (!fs::exists(host_path(path), ec))
        return ps_fail("Cannot find path '" + path + "' because it does not exist.");
    if (in_use(pc, path))
        return ps_fail("Cannot remove item " + path +
                       ": The process cannot access the file because it is being used by another process.");
    // The error_code overload reports failure through ec instead of throwing, and that message
    // becomes the PowerShell error.
    fs::remove(host_path(path), ec);
    if (ec) return ps_fail("Cannot remove item " + path + ": " + ec.message());
    return ps_text("");
}

ToolResult remove_restore_points(Json& pc, const Captures& c) {
    // Only checks that the letter exists; the points cleared below belong to the whole PC, not to
    // that drive.
    if (!lettered(pc, c.at("letter")).part) return no_letter(c.at("letter"));
    // Windows reports success yet keeps a point another program holds.
    if (pc["restore"].value("held", false)) return ps_text("");
    pc["restore"]["points"] = Json::array();
    return ps_text("");
}

ToolResult read_paging(Json& pc, const Captures&) {
    // The step's key name uses the full HKEY_LOCAL_MACHINE root while the PC stores keys under
    // HKLM, hence the rewrite.
    std::string key = kMemoryManagementKey;
    replace_all(key, "HKEY_LOCAL_MACHINE", "HKLM");
    const Json& v = registry_key(pc, key)["PagingFiles"];
    Json out = Json::array();
    // Empty strings and non-string entries are dropped; an absent or non-object value gives an
    // empty array.
    if (v.is_object() && v.contains("multi"))
        for (const auto& s : v["multi"])
            if (s.is_string() && !s.get<std::string>().empty()) out.push_back(s);
    return ps_json(out);
}

// Group-policy switch shared by restore_protection, enable_restore and checkpoint; an absent value
// means no policy.
bool policy_off(const Json& pc) { return pc.contains("restore") && pc["restore"].value("policy_off", false); }

ToolResult restore_protection(Json& pc, const Captures&) {
    const Json& r = pc.contains("restore") ? pc["restore"] : Json();
    // Looked up under the system drive's letter, the same key enable_restore writes. For example,
    // restore.protection.C true with SystemDrive C: answers true unless policy_off.
    bool on = r.is_object() && r.contains("protection") && r["protection"].value(system_letter(), false);
    return ps_text(on && !policy_off(pc) ? "true\r\n" : "false\r\n");
}

ToolResult enable_restore(Json& pc, const Captures& c) {
    if (policy_off(pc)) return ps_fail("System Restore is turned off by group policy.");
    // Keyed by the first character of the root exactly as given, so a lower-case root lands under
    // a different key than an upper-case one.
    pc["restore"]["protection"][c.at("root").substr(0, 1)] = true;
    return ps_text("");
}

// Windows makes no second point within SystemRestorePointCreationFrequency
// minutes (1440 when the value is absent); the script sets it to 0 meanwhile
// and puts it back.
ToolResult checkpoint(Json& pc, const Captures&) {
    Json& key = registry_key(pc, "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore");
    // Keeps the previous value, or null when there was none, so the key can be put back as it was.
    Json old = key.contains("SystemRestorePointCreationFrequency") ? key["SystemRestorePointCreationFrequency"] : Json();
    key["SystemRestorePointCreationFrequency"] = 0;
    Json& points = pc["restore"]["points"];
    // A missing or non-array points value is replaced by an empty array before counting.
    if (!points.is_array()) points = Json::array();
    std::size_t before = points.size();
    // restore.refuse: Windows quietly makes no point, as it does under some policies.
    bool refused = policy_off(pc) || pc["restore"].value("refuse", false);
    if (!refused) points.push_back({{"description", "Before Uxa Setup"}, {"time", now_o()}});
    // With no previous value the temporary 0 is erased, and a key left empty is removed whole, so
    // a PC without the key ends without it.
    if (old.is_null()) key.erase("SystemRestorePointCreationFrequency");
    else key["SystemRestorePointCreationFrequency"] = old;
    if (key.empty()) remove_registry_key(pc, "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore");
    // Success is judged by whether the count grew, so a refused or policy-blocked call answers
    // false while still exiting 0.
    return ps_text(points.size() > before ? "true\r\n" : "false\r\n");
}

// Both variants of the measure script map to the same handler and either may match; templates are
// tried in registration order and the first match wins.
ScriptRegistrar m1("measure", room_script::measure("{{q:letter}}", false), measure);
ScriptRegistrar m2("measure", room_script::measure("{{q:letter}}", true), measure);
// n: holes capture digits only, q: holes a single-quoted PowerShell string.
ScriptRegistrar r1("shrink", room_script::shrink("{{n:disk}}", "{{n:number}}", "{{n:size}}"), shrink);
ScriptRegistrar r2("blocking_file", room_script::blocking_file("{{q:since}}", "{{q:volume}}"), blocking_file);
ScriptRegistrar r3("remove_item", room_script::remove_item("{{q:path}}"), remove_item);
ScriptRegistrar r4("remove_restore_points", room_script::remove_restore_points("{{q:letter}}"), remove_restore_points);
ScriptRegistrar r5("read_paging", room_script::read_paging(), read_paging);
ScriptRegistrar r6("restore_protection", room_script::restore_protection(), restore_protection);
ScriptRegistrar r7("enable_restore", room_script::enable_restore("{{q:root}}"), enable_restore);
ScriptRegistrar r8("checkpoint", room_script::checkpoint(), checkpoint);

}  // namespace

}  // namespace uxa::sim
