// The stand-in PowerShell's answers to the disk scripts: the survey's own
// (disk, model, media, free space, BitLocker, full name) and read_disk.
// faults.answer["ps:disk_survey"] or ["ps:read_disk"] replaces the answer
// with the given text, to play an answer the program can't read.
#include <cstdlib>

#include "os/sim/pc.h"
#include "standin.h"
#include "survey/disk.h"
#include "survey/survey.h"
#include "util/text.h"

namespace uxa::sim {

namespace {

// Walks faults, then answer, then "ps:<script>"; any missing level or a non-string value gives
// null, and the normal answer is built instead.
const Json* answer_override(const Json& pc, const std::string& script) {
    auto f = pc.find("faults");
    if (f == pc.end() || !f->is_object()) return nullptr;
    auto a = f->find("answer");
    if (a == f->end() || !a->is_object()) return nullptr;
    auto it = a->find("ps:" + script);
    return it != a->end() && it->is_string() ? &*it : nullptr;
}

std::string text(const Json& o, const char* key) {
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}
std::uint64_t number(const Json& o, const char* key) {
    return o.contains(key) && o[key].is_number_unsigned() ? o[key].get<std::uint64_t>() : 0;
}

// Returns a static empty array when the member is absent or not an array, so callers can loop
// without checks.
const Json& list(const Json& o, const char* key) {
    static const Json empty = Json::array();
    return o.is_object() && o.contains(key) && o[key].is_array() ? o[key] : empty;
}

// Get-Disk and Get-Partition's view of one disk of pc.json, as the scripts shape it.
Json disk_object(const Json& d) {
    // Only GPT disks report a partition's type and GUID; on any other style both are empty
    // strings.
    bool gpt = iequals_ascii(text(d, "style"), "GPT");
    Json parts = Json::array();
    // The one-based index is the partition number when none is stored, matching partition_number
    // in the disk model.
    std::uint64_t index = 0;
    for (const auto& p : list(d, "partitions")) {
        ++index;
        std::string letter = text(p, "letter");
        parts.push_back(Json{{"number", p.contains("number") ? number(p, "number") : index},
                         {"offset", number(p, "offset")},
                         {"size", number(p, "size")},
                         {"gpt_type", gpt ? text(p, "type") : ""},
                         {"guid", gpt ? text(p, "guid") : ""},
                         {"drive_letter", letter.empty() ? Json(nullptr) : Json(letter.substr(0, 1))}});
    }
    // A missing style reports as RAW and a missing sector size as 512.
    return {{"number", number(d, "number")},
            {"size", number(d, "size")},
            {"partition_style", text(d, "style").empty() ? "RAW" : text(d, "style")},
            {"bus_type", text(d, "bus")},
            {"logical_sector_size", d.contains("sector_size") ? number(d, "sector_size") : 512},
            {"partitions", parts}};
}

const Json* disk_by_number(const Json& pc, std::uint64_t n) {
    for (const auto& d : list(pc, "disks"))
        if (d.is_object() && number(d, "number") == n) return &d;
    return nullptr;
}

// Looks only at the text from the first "Get-Partition " to the next pipe, or to the end when
// there is no pipe; a script without Get-Partition counts as silenced.
bool silences_get_partition(const std::string& script) {
    auto at = script.find("Get-Partition ");
    if (at == std::string::npos) return true;
    auto end = script.find('|', at);
    return script.substr(at, end - at).find("-ErrorAction SilentlyContinue") != std::string::npos;
}

ToolResult read_disk(Json& pc, const Captures& c) {
    // The script names the disk twice, and both captures must agree; e.g. 1 and 2 fail before any
    // fault override is consulted.
    if (c.at("number") != c.at("again")) return ps_fail("The script asks for two different disks.");
    if (const Json* over = answer_override(pc, "read_disk")) return ps_text(over->get<std::string>());
    auto n = parse_u32(c.at("number"));
    const Json* d = n ? disk_by_number(pc, *n) : nullptr;
    if (!d)
        return ps_fail("No MSFT_Disk objects found with property 'Number' equal to '" + c.at("number") +
                       "'.  Verify the value of the property and retry.");
    // As on Windows, Get-Partition on a disk without partitions raises unless the script silences it.
    if (list(*d, "partitions").empty() && !silences_get_partition(read_disk_script(0)))
        return ps_fail("No MSFT_Partition objects found with property 'DiskNumber' equal to '" + c.at("number") +
                       "'.  Verify the value of the property and retry.");
    return ps_json(disk_object(*d));
}

// BitLocker as the shell reports it: pc.json bitlocker.<letter>.protection; 2 (off) when not set.
Json bitlocker_protection(const Json& pc, const std::string& letter) {
    // The conditional yields a temporary bound to the reference, kept alive for the whole
    // function, so a missing bitlocker member reads as null.
    const Json& bl = pc.contains("bitlocker") ? pc["bitlocker"] : Json(nullptr);
    // No bitlocker object at all answers null; an object without a matching letter answers 2.
    if (!bl.is_object()) return nullptr;
    for (auto it = bl.begin(); it != bl.end(); ++it)
        if (iequals_ascii(it.key().substr(0, 1), letter) && it->is_object() && (*it).contains("protection"))
            return (*it)["protection"];
    return 2;
}

Json full_name(const Json& pc) {
    const char* user = std::getenv("USERNAME");
    const Json& u = pc.contains("user") ? pc["user"] : Json(nullptr);
    // The full name comes back only when USERNAME is set and equals user.name without regard to
    // case; otherwise null, as when Get-LocalUser fails.
    if (!user || !u.is_object() || !iequals_ascii(text(u, "name"), user)) return nullptr;  // Get-LocalUser fails
    return text(u, "full_name");
}

ToolResult disk_survey(Json& pc, const Captures&) {
    if (const Json* over = answer_override(pc, "disk_survey")) return ps_text(over->get<std::string>());
    // Only the first character of SystemDrive is used to find the Windows partition; an unset or
    // empty variable fails like a method call on null.
    const char* drive = std::getenv("SystemDrive");
    if (!drive || !*drive) return ps_fail("You cannot call a method on a null-valued expression.");
    std::string letter(drive, 1);
    for (const auto& d : list(pc, "disks")) {
        for (const auto& p : list(d, "partitions")) {
            if (!iequals_ascii(text(p, "letter"), letter)) continue;
            // Free space is size minus used, clamped to 0 when used is not below size, e.g. size
            // 100 and used 120 give 0.
            std::uint64_t size = number(p, "size"), used = number(p, "used");
            // Answers with the first partition lettered like the system drive, on the first disk
            // that has one.
            return ps_json({{"disk", disk_object(d)},
                            {"model", text(d, "model")},
                            {"media", text(d, "media")},
                            {"windows_free", size > used ? size - used : 0},
                            {"bitlocker", bitlocker_protection(pc, letter)},
                            {"full_name", full_name(pc)}});
        }
    }
    return ps_fail("No MSFT_Partition objects found with property 'DriveLetter' equal to '" + letter +
                   "'.  Verify the value of the property and retry.");
}

// Renders the script for disk 0 and swaps both occurrences of the number for capture slots; the
// search strings must match read_disk_script's text exactly, or the literal 0 stays and only disk
// 0 would match.
std::string read_disk_pattern() {
    // The script with its two disk numbers captured.
    std::string script = read_disk_script(0);
    // The trailing space makes the second match end at the whole number.
    std::string first = "Get-Disk -Number 0", second = "-DiskNumber 0 ";
    replace_all(script, first, "Get-Disk -Number {{n:number}}");
    replace_all(script, second, "-DiskNumber {{n:again}} ");
    return script;
}

ScriptRegistrar survey_script("disk_survey", disk_survey_script(), disk_survey);
ScriptRegistrar read_disk_script_("read_disk", read_disk_pattern(), read_disk);

}  // namespace

}  // namespace uxa::sim
