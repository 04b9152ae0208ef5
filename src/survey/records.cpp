// JSON writers and strict readers of the survey's records.
#include "survey/survey.h"

namespace uxa {

// ac may be null for an unknown source. percent, when present, must lie in 0..100, so 101 is
// refused.
Power Power::read(const Fields& f) {
    Power p;
    p.ac = f.get<std::optional<bool>>("ac");
    p.battery = f.get<bool>("battery");
    p.percent = f.get<std::optional<std::uint32_t>>("percent");
    if (p.percent && *p.percent > 100) fail_type("percent", "a number from 0 to 100");
    return p;
}

// Absent optionals are written as JSON null.
Json Power::write() const { return {{"ac", or_null(ac)}, {"battery", battery}, {"percent", or_null(percent)}}; }

// Every key write emits is read here; secure_boot, disk, bitlocker and error come in as
// std::optional, the rest as plain values.
Survey Survey::read(const Fields& f) {
    Survey s;
    s.windows = f.get<std::string>("windows");
    s.build = f.get<std::uint32_t>("build");
    s.computer = f.get<std::string>("computer");
    s.user = f.get<std::string>("user");
    s.full_name = f.get<std::string>("full_name");
    s.uefi = f.get<bool>("uefi");
    s.secure_boot = f.get<std::optional<bool>>("secure_boot");
    s.disk = f.get<std::optional<Disk>>("disk");
    s.disk_model = f.get<std::string>("disk_model");
    s.media = f.get<std::string>("media");
    s.windows_letter = f.get<std::string>("windows_letter");
    s.windows_free = f.get<std::uint64_t>("windows_free");
    s.bitlocker = f.get<std::optional<std::int64_t>>("bitlocker");
    s.memory = f.get<std::uint64_t>("memory");
    s.cpu = f.get<std::string>("cpu");
    s.gpus = f.get<std::vector<std::string>>("gpus");
    s.power = f.get<Power>("power");
    s.pending_restart = f.get<bool>("pending_restart");
    s.fast_startup = f.get<bool>("fast_startup");
    s.removable = f.get<bool>("removable");
    s.error = f.get<std::optional<std::string>>("error");
    return s;
}

// disk has no or_null form here: an absent disk is written as null, a present one through
// Disk::write.
Json Survey::write() const {
    return {{"windows", windows},
            {"build", build},
            {"computer", computer},
            {"user", user},
            {"full_name", full_name},
            {"uefi", uefi},
            {"secure_boot", or_null(secure_boot)},
            {"disk", disk ? disk->write() : Json(nullptr)},
            {"disk_model", disk_model},
            {"media", media},
            {"windows_letter", windows_letter},
            {"windows_free", windows_free},
            {"bitlocker", or_null(bitlocker)},
            {"memory", memory},
            {"cpu", cpu},
            {"gpus", gpus},
            {"power", power.write()},
            {"pending_restart", pending_restart},
            {"fast_startup", fast_startup},
            {"removable", removable},
            {"error", or_null(error)}};
}

// status must be one of the four words, so any other, such as "error", is refused through
// fail_type.
Check Check::read(const Fields& f) {
    Check c;
    c.id = f.get<std::string>("id");
    c.title = f.get<std::string>("title");
    c.detail = f.get<std::string>("detail");
    c.status = f.get<std::string>("status");
    if (c.status != "ok" && c.status != "info" && c.status != "warn" && c.status != "block")
        fail_type("status", "one of ok, info, warn, block");
    // action is optional. When present it must be an object, read through its own Fields named
    // "action", and both label and open are taken from it.
    if (auto a = f.get<std::optional<Json>>("action")) {
        if (!a->is_object()) fail_type("action", "an object");
        Fields af(*a, "action");
        c.action = CheckAction{af.get<std::string>("label"), af.get<std::string>("open")};
    }
    return c;
}

// A missing action is written as null, a present one as an object holding label and open.
Json Check::write() const {
    return {{"id", id},
            {"title", title},
            {"detail", detail},
            {"status", status},
            {"action", action ? Json{{"label", action->label}, {"open", action->open}} : Json(nullptr)}};
}

// The braced values fill DiskAnswer's members in declaration order, so this list must follow disk,
// model, media, windows_free, bitlocker, full_name.
DiskAnswer DiskAnswer::read(const Fields& f) {
    return {f.get<Disk>("disk"),
            f.get<std::string>("model"),
            f.get<std::string>("media"),
            f.get<std::uint64_t>("windows_free"),
            f.get<std::optional<std::int64_t>>("bitlocker"),
            f.get<std::optional<std::string>>("full_name")};
}

// bitlocker and full_name are written as null when absent.
Json DiskAnswer::write() const {
    return {{"disk", disk.write()},   {"model", model},         {"media", media}, {"windows_free", windows_free},
            {"bitlocker", or_null(bitlocker)}, {"full_name", or_null(full_name)}};
}

}  // namespace uxa
