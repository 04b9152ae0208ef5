/*
 * Converts the install order between its C++ records and JSON, and moves it between processes and
 * disk. Each record's read pulls named fields out of a Fields, and its write builds a JSON object
 * under the same keys. Plan nests ImagePlan, Look, Region, Account, BrowserPlan, Source and a list
 * of FolderPlan, and hands each to its own read and write. write_order turns a Plan into compact
 * text, and order_command_line puts that text after a mode switch. save_plan and load_plan keep
 * the same text as plan.json in the plan's state directory. InstallArgs is read here but never
 * written.
 */
#include "records/order.h"

#include "os/cmdline.h"
#include "os/files.h"

namespace uxa {

namespace {

// Turns a vector of records into a JSON array of their write() results, in vector order; an empty
// vector gives an empty array, not null.
template <class T>
Json list(const std::vector<T>& items) {
    Json a = Json::array();
    for (const auto& i : items) a.push_back(i.write());
    return a;
}

}  // namespace

// Every field is read with get and none with opt, so startup and startup_choice are plain values
// here, while Plan holds them as optionals.
InstallArgs InstallArgs::read(const Fields& f) {
    InstallArgs a;
    a.uxa_size = f.get<std::uint64_t>("uxa_size");
    a.shared_grow = f.get<std::uint64_t>("shared_grow");
    a.folders = f.get<std::vector<Choice>>("folders");
    a.look = f.get<bool>("look");
    a.realname = f.get<std::string>("realname");
    a.username = f.get<std::string>("username");
    a.hostname = f.get<std::string>("hostname");
    a.password = f.get<std::string>("password");
    a.browsers = f.get<std::vector<std::string>>("browsers");
    a.browser_kinds = f.get<std::vector<std::string>>("browser_kinds");
    a.wifi = f.get<bool>("wifi");
    a.startup = f.get<std::string>("startup");
    a.startup_choice = f.get<bool>("startup_choice");
    return a;
}

ImagePlan ImagePlan::read(const Fields& f) {
    return {f.get<std::string>("path"), f.get<std::uint64_t>("size"), f.get<std::string>("sha256")};
}

Json ImagePlan::write() const {
    Json j = Json::object();
    j["path"] = path;
    j["size"] = size;
    j["sha256"] = sha256;
    return j;
}

Plan Plan::read(const Fields& f) {
    Plan p;
    p.version = f.get<std::uint64_t>("version");
    p.dry_run = f.get<bool>("dry_run");
    // test_disk, startup and startup_choice are the only fields read with opt; write emits null
    // for them when they are empty.
    p.test_disk = f.opt<std::uint32_t>("test_disk");
    p.windows_letter = f.get<std::string>("windows_letter");
    p.state_dir = f.get<std::string>("state_dir");
    p.uxa_size = f.get<std::uint64_t>("uxa_size");
    p.shared_grow = f.get<std::uint64_t>("shared_grow");
    p.move_here = f.get<bool>("move_here");
    p.image = f.get<ImagePlan>("image");
    p.folders = f.get<std::vector<FolderPlan>>("folders");
    p.look = f.get<Look>("look");
    p.region = f.get<Region>("region");
    p.account = f.get<Account>("account");
    p.password_hash = f.get<std::string>("password_hash");
    p.wifi = f.get<bool>("wifi");
    p.browsers = f.get<BrowserPlan>("browsers");
    p.source = f.get<Source>("source");
    p.setup_version = f.get<std::string>("setup_version");
    p.startup = f.opt<std::string>("startup");
    p.startup_choice = f.opt<bool>("startup_choice");
    return p;
}

Json Plan::write() const {
    Json j = Json::object();
    j["version"] = version;
    j["dry_run"] = dry_run;
    // An empty optional is written as null rather than left out, so the object always carries all
    // twenty keys.
    j["test_disk"] = test_disk ? Json(*test_disk) : Json(nullptr);
    j["windows_letter"] = windows_letter;
    j["state_dir"] = state_dir;
    j["uxa_size"] = uxa_size;
    j["shared_grow"] = shared_grow;
    j["move_here"] = move_here;
    j["image"] = image.write();
    j["folders"] = list(folders);
    j["look"] = look.write();
    j["region"] = region.write();
    j["account"] = account.write();
    j["password_hash"] = password_hash;
    j["wifi"] = wifi;
    j["browsers"] = browsers.write();
    j["source"] = source.write();
    j["setup_version"] = setup_version;
    j["startup"] = startup ? Json(*startup) : Json(nullptr);
    j["startup_choice"] = startup_choice ? Json(*startup_choice) : Json(nullptr);
    return j;
}

// The same text serves both the command line and plan.json, so a saved plan and a passed order
// read back identically.
std::string write_order(const Plan& plan) { return dump_compact(plan.write()); }

std::expected<Plan, std::string> read_order(std::string_view text) { return read_record<Plan>(text); }

// For example, "--worker" and a plan give "--worker " followed by the whole JSON quoted as one
// argument, so its spaces and quotes can't split it into several.
std::string order_command_line(std::string_view mode_switch, const Plan& plan) {
    return std::string(mode_switch) + " " + os::quote_argument(write_order(plan), true);
}

std::string plan_path(std::string_view state_dir) { return os::join_path(state_dir, "plan.json"); }

// The plan's own state_dir decides where the file lands, so load_plan must be given that same
// directory to find it again.
std::expected<void, std::string> save_plan(const Plan& plan) {
    return os::write_file_atomic(plan_path(plan.state_dir), write_order(plan));
}

// A missing or unreadable file and text that doesn't parse as a Plan both give nullopt, so the
// caller can't tell them apart. The read is capped at kRecordLimit.
std::optional<Plan> load_plan(std::string_view state_dir) {
    auto text = os::read_file(plan_path(state_dir), os::kRecordLimit);
    if (!text) return std::nullopt;
    auto plan = read_order(*text);
    if (!plan) return std::nullopt;
    return *plan;
}

}  // namespace uxa
