// The bcdedit.exe stand-in: Windows' boot configuration store in pc.json
// "bcd" (or, with /store FILE, a copy of a store: a JSON file of the same
// shape). Listings come in bcdedit's own layout, "{bootmgr}" written as
// Windows Boot Manager's fixed identifier in verbose ones.
//   bcd.entries      {"{id}": {"description", "path", "device"}}; "{bootmgr}" is Windows' own
//   bcd.displayorder the firmware's order; bcd.bootsequence its next start (one restart)
#include <fstream>
#include <random>
#include <sstream>

#include "os/sim/pc.h"
#include "standin.h"
#include "util/text.h"

namespace uxa::sim {

namespace {

// The identifier that lookups accept in any case and fold into "{bootmgr}". Only verbose listings
// print it, through shown().
constexpr const char* kBootmgrId = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
// Printed only as the firmware boot manager's identifier in verbose listings. No lookup accepts it
// in place of "{fwbootmgr}".
constexpr const char* kFwBootmgrId = "{a5a30fa2-3d06-4e9f-b5f4-a01df9d1fcba}";

// Errors go to standard error with exit code 1. A CRLF is appended, so callers pass messages
// without their last line break.
ToolResult fail(std::string text) { return {1, "", std::move(text) + "\r\n"}; }
// Success writes to standard output with exit code 0. The default text is what /delete and the
// /set forms return.
ToolResult ok(std::string text = "The operation completed successfully.\r\n") { return {0, std::move(text), ""}; }

// Yields "" when o is not an object, lacks the key or holds a non-string there, so listings can
// test for emptiness instead of checking types.
std::string text_of(const Json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

// "{bootmgr}" in any spelling, its fixed identifier included, is stored as "{bootmgr}".
std::string normal(const std::string& id) {
    // Any id other than the two bootmgr spellings comes back unchanged, its case kept.
    return iequals_ascii(id, kBootmgrId) || iequals_ascii(id, "{bootmgr}") ? "{bootmgr}" : id;
}

// Only verbose listings swap "{bootmgr}" for the fixed identifier. Other ids, and every id in
// plain listings, print as stored.
std::string shown(const std::string& id, bool verbose) { return verbose && id == "{bootmgr}" ? kBootmgrId : id; }

// Run before any command: a non-object becomes {}, and entries and displayorder are reset when
// missing or of the wrong type. bootsequence is left alone, so every reader still tests it for
// being an array.
void shape(Json& b) {
    if (!b.is_object()) b = Json::object();
    if (!b.contains("entries") || !b["entries"].is_object()) b["entries"] = Json::object();
    if (!b.contains("displayorder") || !b["displayorder"].is_array()) b["displayorder"] = Json::array();
}

// A linear search of entries for the normalized id, ignoring case. The returned pointer aims into
// b and is only good until entries changes.
Json* entry(Json& b, const std::string& id) {
    std::string want = normal(id);
    for (auto it = b["entries"].begin(); it != b["entries"].end(); ++it)
        if (iequals_ascii(it.key(), want)) return &*it;
    return nullptr;
}

// Rebuilds displayorder without each string equal to id, ignoring case; non-string items are kept.
// Used before /addfirst or /addlast so an id is not listed twice.
void drop_from_order(Json& b, const std::string& id) {
    Json order = Json::array();
    for (const auto& x : b["displayorder"])
        if (!x.is_string() || !iequals_ascii(x.get<std::string>(), id)) order.push_back(x);
    b["displayorder"] = order;
}

// Pads the label to 24 columns; a longer label would be cut. Example: "path" (4 chars) gets 20
// spaces, then the value and CRLF. An empty label gives displayorder's continuation lines.
std::string line(std::string_view label, const std::string& value) {
    std::string out(label);
    out.resize(24, ' ');
    return out + value + "\r\n";
}

// The displayorder label goes on the first string id only, and each string in bootsequence gets
// its own line. Non-string items are skipped, and the timeout is printed as 0 in every listing.
std::string fwbootmgr_listing(const Json& b, bool verbose) {
    std::string out = "Firmware Boot Manager\r\n---------------------\r\n";
    out += line("identifier", verbose ? kFwBootmgrId : "{fwbootmgr}");
    bool first = true;
    for (const auto& x : b["displayorder"]) {
        if (!x.is_string()) continue;
        out += line(first ? "displayorder" : "", shown(x.get<std::string>(), verbose));
        first = false;
    }
    if (b.contains("bootsequence") && b["bootsequence"].is_array())
        for (const auto& x : b["bootsequence"])
            if (x.is_string()) out += line("bootsequence", shown(x.get<std::string>(), verbose));
    return out + line("timeout", "0");
}

// The header depends only on whether id is "{bootmgr}": that entry is titled Windows Boot Manager
// and gains fixed locale and timeout lines, while any other is shown as a firmware application.
// Device and path lines appear only when non-empty; the description is printed even when empty.
std::string entry_listing(const std::string& id, const Json& e, bool verbose) {
    bool windows = id == "{bootmgr}";
    std::string out = windows ? "Windows Boot Manager\r\n--------------------\r\n"
                              : "Firmware Application (101fffff)\r\n-------------------------------\r\n";
    out += line("identifier", shown(id, verbose));
    if (!text_of(e, "device").empty()) out += line("device", text_of(e, "device"));
    if (!text_of(e, "path").empty()) out += line("path", text_of(e, "path"));
    out += line("description", text_of(e, "description"));
    if (windows) out += line("locale", "en-US") + line("timeout", "30");
    return out;
}

// Draws 32 lowercase hex digits from std::random_device and puts a dash before digits 8, 12, 16
// and 20, giving the braced 8-4-4-4-12 form.
std::string new_guid() {
    std::random_device rd;
    std::ostringstream s;
    const char* hex = "0123456789abcdef";
    s << '{';
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) s << '-';
        s << hex[rd() % 16];
    }
    s << '}';
    return s.str();
}

// Dispatches on the shape of the argument list: each form needs its exact count and leading words,
// and anything else falls through to the not-simulated failure. Changes are made to b in place.
ToolResult on_store(Json& b, const std::vector<std::string>& args) {
    shape(b);
    auto n = args.size();
    if (n >= 1 && args[0] == "/enum") {
        // Verbose is read from the last argument and the target from the second: "firmware",
        // "all", "{fwbootmgr}" or an entry id.
        bool verbose = n >= 2 && args.back() == "/v";
        std::string what = n >= 2 ? args[1] : "";
        // "firmware" lists the firmware boot manager and then every entry but "{bootmgr}"; "all"
        // includes it too. Entries follow the object's own iteration order, not displayorder.
        if (iequals_ascii(what, "firmware") || iequals_ascii(what, "all")) {
            bool all = iequals_ascii(what, "all");
            std::string out = fwbootmgr_listing(b, verbose);
            for (auto it = b["entries"].begin(); it != b["entries"].end(); ++it)
                if (all || it.key() != "{bootmgr}") out += "\r\n" + entry_listing(it.key(), *it, verbose);
            return ok(out);
        }
        if (iequals_ascii(what, "{fwbootmgr}")) return ok(fwbootmgr_listing(b, verbose));
        if (Json* e = entry(b, what)) return ok(entry_listing(normal(what), *e, verbose));
        return fail("The boot configuration data store could not be opened.\r\nThe system cannot find the file specified.");
    }
    // /copy ID /d DESCRIPTION. The new entry is a full copy of the old one under a fresh
    // identifier, with only its description replaced; displayorder is not touched.
    if (n == 4 && args[0] == "/copy" && args[2] == "/d") {
        Json* e = entry(b, args[1]);
        if (!e) return fail("The copy command specified is not valid.\r\nThe system cannot find the file specified.");
        std::string id = new_guid();
        // Copied before the insert below, because adding to entries could leave e pointing at
        // moved data.
        Json copy = *e;
        copy["description"] = args[3];
        b["entries"][id] = copy;
        return ok("The entry was successfully copied to " + id + ".\r\n");
    }
    // Windows' own entry cannot be deleted, whichever spelling names it.
    if (n == 2 && args[0] == "/delete") {
        Json* e = entry(b, args[1]);
        if (!e || normal(args[1]) == "{bootmgr}")
            return fail("The delete command specified is not valid.\r\nThe system cannot find the file specified.");
        // The entry is erased, then its id leaves displayorder, and a bootsequence naming it is
        // dropped whole rather than trimmed.
        for (auto it = b["entries"].begin(); it != b["entries"].end(); ++it)
            if (iequals_ascii(it.key(), args[1])) {
                b["entries"].erase(it);
                break;
            }
        drop_from_order(b, args[1]);
        if (b.contains("bootsequence") && b["bootsequence"].is_array())
            for (const auto& x : b["bootsequence"])
                if (x.is_string() && iequals_ascii(x.get<std::string>(), args[1])) {
                    b.erase("bootsequence");
                    break;
                }
        return ok();
    }
    // /set ID path VALUE. Because it is tested before the {fwbootmgr} form, "/set {fwbootmgr} path
    // X" counts as a path change and fails unless an entry with that key exists.
    if (n == 4 && args[0] == "/set" && args[2] == "path") {
        Json* e = entry(b, args[1]);
        if (!e) return fail("The set command specified is not valid.\r\nThe system cannot find the file specified.");
        (*e)["path"] = args[3];
        return ok();
    }
    // Every id is normalized and must name an existing entry before anything changes. Example:
    // "/set {fwbootmgr} displayorder {a} /addfirst" removes {a} from the order and puts it first;
    // without a flag, the ids replace the whole order.
    if (n >= 4 && args[0] == "/set" && args[1] == "{fwbootmgr}" && (args[2] == "displayorder" || args[2] == "bootsequence")) {
        bool add_first = args.back() == "/addfirst", add_last = args.back() == "/addlast";
        // A trailing /addfirst or /addlast is split off from the list of ids.
        std::vector<std::string> ids(args.begin() + 3, args.end() - (add_first || add_last ? 1 : 0));
        for (auto& id : ids) {
            id = normal(id);
            if (!entry(b, id)) return fail("The set command specified is not valid.\r\nThe system cannot find the file specified.");
        }
        // bootsequence is replaced whole; a trailing flag here is stripped and otherwise ignored.
        if (args[2] == "bootsequence") {
            b["bootsequence"] = ids;
            return ok();
        }
        if (add_first || add_last) {
            // Adding to the order takes exactly one id.
            if (ids.size() != 1) return fail("The set command specified is not valid.");
            drop_from_order(b, ids[0]);
            auto& order = b["displayorder"];
            if (add_first) order.insert(order.begin(), ids[0]);
            else order.push_back(ids[0]);
            return ok();
        }
        b["displayorder"] = ids;
        return ok();
    }
    return fail("bcdedit: this use is not simulated.");
}

// With /store FILE, the commands run on a copy read from that file, and the copy is written back
// indented after each command, failed ones included. An unreadable or unparsable file gets the
// missing-store message. Without /store, the commands work on pc["bcd"] directly.
ToolResult bcdedit(Json& pc, const std::vector<std::string>& args) {
    if (args.size() >= 2 && iequals_ascii(args[0], "/store")) {
        std::string file = host_path(args[1]);
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto store = parse_json(text.str());
        if (!in || !store) return fail("The boot configuration data store could not be opened.\r\nThe system cannot find the file specified.");
        Json b = *store;
        auto r = on_store(b, std::vector<std::string>(args.begin() + 2, args.end()));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << b.dump(2);
        return r;
    }
    return on_store(pc["bcd"], args);
}

// Registers the handler under the executable name "bcdedit.exe" when the program's static objects
// are constructed.
ToolRegistrar tool("bcdedit.exe", bcdedit);

}  // namespace

}  // namespace uxa::sim
