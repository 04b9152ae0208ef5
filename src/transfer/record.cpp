/*
 * Turns Brought folders, partition GUIDs and a whole Transfer into the setup.json text, and a
 * region, account and password hash into the installer's autoinstall answers. Brought::read checks
 * the nested skipped object before reading its two counts, and write puts them back under the same
 * key, so the two mirror each other. Both renderers build a Json value and hand it to one text
 * writer at the end.
 */
#include "transfer/record.h"

#include "answers/answers.h"

namespace uxa {

namespace {

// Pretty JSON as the new system's tools expect it; invalid UTF-8 can't stop the step.
std::string pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

constexpr const char* kMoveTool = "/usr/lib/uxa/move/uxa-move";
constexpr const char* kSharedMount = "/run/uxa/shared";

}  // namespace

Brought Brought::read(const Fields& f) {
    Brought b{f.get<std::string>("id"),   f.get<std::string>("name"),    f.get<std::string>("windows_path"),
              f.get<std::string>("mode"), f.get<std::string>("path"),    f.get<std::uint64_t>("files"),
              f.get<std::uint64_t>("bytes")};
    Json skipped = f.get<Json>("skipped");
    // A skipped value that isn't an object goes to fail_type before any count is read.
    if (!skipped.is_object()) fail_type("skipped", "an object");
    Fields s(skipped, "skipped");
    b.online_only = s.get<std::uint64_t>("online_only");
    b.unreadable = s.get<std::uint64_t>("unreadable");
    return b;
}

Json Brought::write() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["windows_path"] = windows_path;
    j["mode"] = mode;
    j["path"] = path;
    j["files"] = files;
    j["bytes"] = bytes;
    j["skipped"] = Json{{"online_only", online_only}, {"unreadable", unreadable}};
    return j;
}

Json PartitionGuids::write() const {
    return Json{{"esp", esp}, {"windows", windows}, {"uxa", uxa}, {"setup", setup}, {"shared", shared}};
}

std::string render_transfer(const Transfer& t) {
    Json j = Json::object();
    j["version"] = kTransferVersion;
    j["created"] = t.created;
    j["setup_version"] = t.setup_version;
    j["source"] = t.source.write();
    j["partitions"] = t.partitions.write();
    j["account"] = t.account.write();
    j["region"] = t.region.write();
    j["look"] = Json{{"dark", t.dark}, {"accent", or_null(t.accent)}, {"wallpaper", or_null(t.wallpaper)}};
    j["folders"] = Json::array();
    for (const auto& b : t.folders) j["folders"].push_back(b.write());
    j["wifi"] = or_null(t.wifi);
    // Anything but an array is written as an empty array.
    j["browsers"] = t.browsers.is_array() ? t.browsers : Json::array();
    // An absent startup compares unequal to both words, so only these two values reach the file.
    if (t.startup == "uxa" || t.startup == "windows") j["startup"] = *t.startup;
    if (t.startup_choice) j["startup_choice"] = *t.startup_choice;
    j["complete"] = true;
    return pretty(j);
}

std::string render_autoinstall(const Region& region, const Account& account, std::string_view password_hash) {
    // Written in byte order of the keys at every level, so the file reads in that order.
    Json a = Json::object();
    a["codecs"] = Json{{"install", true}};
    a["drivers"] = Json{{"install", true}};
    // All three commands run the move tool with the Shared mount; the late one also passes the
    // installed system's root, /target.
    a["early-commands"] = Json::array({std::string(kMoveTool) + " install-target " + kSharedMount});
    a["error-commands"] = Json::array({std::string(kMoveTool) + " install-failed " + kSharedMount});
    a["identity"] = Json{{"hostname", account.hostname},
                         {"password", std::string(password_hash)},
                         {"realname", account.realname},
                         {"username", account.username}};
    a["interactive-sections"] = Json::array();
    KeyboardAnswer keyboard = installer_keyboard(region.keyboard);
    a["keyboard"] = Json{{"layout", keyboard.layout}};
    // toggle is set between layout and variant to keep the keys in byte order.
    if (keyboard.toggle) a["keyboard"]["toggle"] = *keyboard.toggle;
    a["keyboard"]["variant"] = keyboard.variant;
    a["late-commands"] = Json::array({std::string(kMoveTool) + " finish-install " + kSharedMount + " /target"});
    a["locale"] = installer_locale(region.locale);
    // The only storage entry is one preserved disk matched by a fixed serial string, so these
    // answers describe no layout of their own.
    Json disk = Json{{"id", "uxa-placeholder"},
                     {"match", Json{{"serial", "uxa-install-target-did-not-run"}}},
                     {"preserve", true},
                     {"type", "disk"}};
    a["storage"] = Json{{"config", Json::array({disk})}};
    a["timezone"] = installer_zone(region.timezone);
    a["updates"] = "security";
    a["version"] = 1;
    return yaml_text(Json{{"autoinstall", a}});
}

std::optional<std::string> image_kind(std::string_view bytes) {
    // Fewer than two bytes can't hold any of the three signatures.
    if (bytes.size() < 2) return std::nullopt;
    if (bytes.starts_with("\xFF\xD8")) return "jpg";
    if (bytes.starts_with("\x89PNG")) return "png";
    if (bytes.starts_with("BM")) return "bmp";
    return std::nullopt;
}

}  // namespace uxa
