/*
 * Connects the other modules' surveys, image checks, order building and worker requests to the
 * window's shared SetupState, so that each one runs on a backend thread and reports to the page
 * itself. The slow work happens outside the lock. These functions copy what they need out through
 * ctx.with_state, do the work, then write the results back under the lock and post a message.
 * real_services packs them into one Services record. image_host gives the image module the same
 * store-and-post hooks, and start_download_thread gives it a command channel. find_image_on_pc
 * looks beside the executable first, then in Downloads and the drive roots, newest file first.
 */
#include "window/services.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "browsers/discovery.h"
#include "browsers/export.h"
#include "folders/folder_mover.h"
#include "image/verify.h"
#include "os/drive_kind.h"
#include "os/env.h"
#include "os/file_time.h"
#include "os/files.h"
#include "os/known_folders.h"
#include "plan/plan.h"
#include "records/region.h"
#include "transfer/personal.h"
#include "transfer/picture.h"
#include "util/text.h"
#include "window/backend.h"
#include "window/order_builder.h"
#include "window/protocol.h"

namespace uxa {

namespace {

void run_system_survey(const SetupContext& ctx) {
    SurveyHooks hooks;
    // Each hook captures ctx by value, which is a cheap copy, so no hook points into this call's
    // frame.
    hooks.image_size = [ctx] { return image_size_in_use(ctx); };
    hooks.store = [ctx](Survey survey) { ctx.with_state([&](SetupState& s) { s.survey = std::move(survey); }); };
    hooks.post = ctx.post;
    survey_pc(hooks);
}

void run_personal_survey(const SetupContext& ctx) {
    // The survey and the folder listing run before the lock is taken, so the lock is never held
    // across this slow work.
    Json personal = survey_personal().write();
    auto folders = list_folders(ctx.options->test_disk.has_value());
    ctx.with_state([&](SetupState& s) {
        s.personal = personal;
        // Figures of folders that did not change are kept.
        for (auto& f : folders)
            for (const auto& old : s.folders)
                if (old.id == f.id && old.path == f.path && old.done) f = old;
        // The merged list replaces the stored one whole, so a stored folder missing from the new
        // listing is dropped.
        s.folders = folders;
    });
    // The lambda changed `folders` in place through its reference capture, so the page also
    // receives the figures that were kept.
    Json list = Json::array();
    for (const auto& f : folders) list.push_back(f.write());
    ctx.post(Json{{"type", "personal"}, {"personal", personal}, {"folders", list}});
}

void run_measuring(const SetupContext& ctx) {
    // Measuring works on this copy. Each write-back goes through with_folders, which takes the
    // lock for that call only.
    auto folders = ctx.with_state([](SetupState& s) { return s.folders; });
    FolderHooks hooks;
    hooks.with_folders = [ctx](const std::function<void(std::vector<Folder>&)>& f) {
        ctx.with_state([&](SetupState& s) { f(s.folders); });
    };
    hooks.post = ctx.post;
    std::atomic<bool> stop = false;
    measure_folders(folders, stop, hooks);
}

// Lists the profiles at once, then counts them one by one; the page fills in as each count arrives.
void run_browsers(const SetupContext& ctx) {
    // With a test disk, the real profile search is replaced by the single test profile.
    std::vector<Profile> profiles = ctx.options->test_disk ? std::vector<Profile>{test_browser()} : find_profiles();
    ctx.with_state([&](SetupState& s) { s.profiles = profiles; });
    Json list = Json::array();
    for (const auto& p : profiles) list.push_back(p.write());
    ctx.post(Json{{"type", "browsers"}, {"profiles", list}});
    // Counting runs outside the lock. Each result is matched on both id and dir, so two profiles
    // that share an id in different folders stay apart.
    for (auto& p : profiles) {
        count_profile(p);
        ctx.with_state([&](SetupState& s) {
            for (auto& stored : s.profiles)
                if (stored.id == p.id && stored.dir == p.dir) stored = p;
        });
        ctx.post(Json{{"type", "browser"}, {"profile", p.write()}});
    }
}

void run_picture(const SetupContext& ctx) {
    auto picture = account_picture();
    // With no account picture, nothing is stored and the page gets no "picture" message.
    if (!picture) return;
    ctx.with_state([&](SetupState& s) { s.picture = std::move(picture->bytes); });
    ctx.post(Json{{"type", "picture"}});
}

void run_image_check(const SetupContext& ctx, const std::string& path, std::optional<std::string> sha256) {
    // The check goes through image_host, so its results land in state through the same accept and
    // reject hooks that downloads use.
    verify_image(image_host(ctx), path, sha256, true);
}

// Services calls this under the lock, so the state is read directly. Each profile adds its
// estimate to the space plan.
Json run_plan_space(const SetupState& s, const Json& args, std::uint64_t image_size) {
    std::vector<ProfileSize> sizes;
    for (const auto& p : s.profiles) sizes.push_back({p.id, p.estimate});
    return plan_space(s.survey, s.folders, sizes, image_size, args);
}

template <class T>
T read_or_empty(const std::optional<Json>& personal, const char* key) {
    // A missing personal record, a missing key or an unreadable value all give a default T. For
    // example, a record without "look" gives Look{}.
    if (!personal || !personal->contains(key)) return T{};
    return read_value<T>((*personal)[key]).value_or(T{});
}

// What the builder needs, taken from the stored state under the lock.
OrderFacts order_facts(const SetupContext& ctx) {
    OrderFacts facts;
    const WindowOptions& options = *ctx.options;
    facts.dry_run = options.dry_run;
    facts.test_disk = options.test_disk;
    facts.state_dir = ctx.state_dir;
    ctx.with_state([&](SetupState& s) {
        facts.survey_ready = s.survey.has_value();
        // An image counts only after accept_image has set image_ready. An image that is recorded
        // but not yet accepted gives no ImagePlan.
        if (s.image && s.image_ready) facts.image = ImagePlan{s.image->path, s.image->size, s.image->sha256};
        if (s.survey) {
            facts.windows_letter = s.survey->windows_letter;
            facts.source = Source{s.survey->windows, s.survey->computer, s.survey->user, std::nullopt};
        }
        for (const auto& f : s.folders) {
            facts.folders.push_back({f.id, f.name, f.path, "", f.bytes, f.occupied, f.entries});
            if (f.shareable) facts.shareable.insert(f.id);
        }
        facts.profiles = s.profiles;
        facts.region = read_or_empty<Region>(s.personal, "region");
        facts.look = read_or_empty<Look>(s.personal, "look");
    });
    // Applied after the lock is released, so the test letter always overrides the surveyed one.
    if (options.test_letter) facts.windows_letter = *options.test_letter;
    return facts;
}

std::expected<Plan, std::string> run_build_order(const SetupContext& ctx, const InstallArgs& args) {
    return build_order(args, order_facts(ctx));
}

// A folder request from the worker, carried out as the person; progress goes
// to the page as the worker's "move" detail. What can't be read counts as
// empty, so the worker always gets an answer.
Json move_request(const SetupContext& ctx, const Json& request) {
    // run_request sends only "move_folders" and "move_back" here, so anything other than
    // "move_back" takes the forward path.
    bool back = request["id"] == "move_back";
    auto progress = [&](MoveReport kind, std::string_view text) {
        std::string detail(text);
        // For example, "Documents" becomes "Windows is moving Documents" on the forward path, or
        // "Moving Documents back" on the way back. Other report kinds pass their text through
        // unchanged.
        if (kind == MoveReport::moving) detail = back ? "Moving " + detail + " back" : "Windows is moving " + detail;
        ctx.post(worker_message(detail_event("move", detail)));
    };
    // A missing key gives a null Json. When read_value can't read it, the list counts as empty
    // below.
    auto list = [&](const char* key) { return request.contains(key) ? request[key] : Json(); };
    // Only a literal true turns on test mode. Any other value, or no key, means a real move.
    bool test = request.contains("test") && request["test"] == true;
    if (!back) {
        auto folders = read_value<std::vector<MoveRequest>>(list("folders"));
        std::vector<MoveRequest> moves = folders ? *folders : std::vector<MoveRequest>{};
        // A missing root, or one that isn't a string, becomes an empty root.
        std::string root = request.contains("root") && request["root"].is_string() ? request["root"].get<std::string>() : "";
        return move_known_folders(moves, root, test, progress).write();
    }
    auto moved = read_value<std::vector<Moved>>(list("moved"));
    Json failed = Json::array();
    // Each failure goes to the worker as a [moved record, reason] pair.
    for (const auto& [m, reason] : move_folders_back(moved ? *moved : std::vector<Moved>{}, test, progress))
        failed.push_back(Json::array({m.write(), reason}));
    return Json{{"failed", failed}};
}

// The request file can be written by the person's account, so only profiles
// this window found itself are read, from the folders it found them in. A
// request that can't be read still gets an answer, so the worker doesn't wait.
Json browser_request(const SetupContext& ctx, const Json& request) {
    // A practice request gets an empty answer before anything else in it is read.
    if (request.contains("practice") && request["practice"] == true) return ExportAnswer{}.write();
    const ExportAnswer unread{{}, {"Your browser stays in Windows: Setup's window couldn't read what to bring."}};
    if (!request.contains("root") || !request["root"].is_string()) return unread.write();
    // A missing "profiles" or "kinds" key counts as an empty list. A key that is present but
    // unreadable sends back the unread answer below.
    auto asked = request.contains("profiles") ? read_value<std::vector<Json>>(request["profiles"])
                                              : std::expected<std::vector<Json>, std::string>(std::vector<Json>{});
    auto kinds = request.contains("kinds") ? read_value<std::vector<std::string>>(request["kinds"])
                                           : std::expected<std::vector<std::string>, std::string>(std::vector<std::string>{});
    if (!asked || !kinds) return unread.write();
    auto known = ctx.with_state([](SetupState& s) { return s.profiles; });
    std::vector<Profile> chosen;
    std::vector<std::string> unknown;
    for (const auto& a : *asked) {
        // Entries without a string id are skipped without a note.
        if (!a.is_object() || !a.contains("id") || !a["id"].is_string()) continue;
        // Matching is on id against this window's own profiles. The stored copy, including its
        // dir, is what gets exported, never anything taken from the request.
        auto it = std::find_if(known.begin(), known.end(), [&](const Profile& p) { return p.id == a["id"]; });
        if (it != known.end()) chosen.push_back(*it);
        else unknown.push_back(a["id"].get<std::string>() + " stays in Windows (Setup's window didn't find it on this PC)");
    }
    auto progress = [&](std::string_view text) { ctx.post(worker_message(detail_event("browser", text))); };
    auto answer = export_browsers(chosen, *kinds, request["root"].get<std::string>(), progress);
    // Notes about profiles that weren't found follow the export's own notes.
    answer.notes.insert(answer.notes.end(), unknown.begin(), unknown.end());
    return answer.write();
}

std::optional<Json> run_request(const SetupContext& ctx, const Json& request) {
    // Any other request id gives no answer.
    if (request["id"] == "move_folders" || request["id"] == "move_back") return move_request(ctx, request);
    if (request["id"] == "export_browsers") return browser_request(ctx, request);
    return std::nullopt;
}

// One image file and its last write time, as returned by os::last_write_time.
struct Candidate {
    std::string path;
    std::uint64_t written = 0;
};

// A folder's images, leaving out rejected ones and files that can't be looked at.
std::vector<Candidate> candidates(const std::string& folder, const std::vector<std::string>& rejected) {
    std::vector<Candidate> out;
    for (auto& path : find_images(folder)) {
        if (std::find(rejected.begin(), rejected.end(), path) != rejected.end()) continue;
        // A file whose write time can't be read is left out.
        if (auto written = os::last_write_time(path)) out.push_back({path, *written});
    }
    return out;
}

// Newest first; of two written at once, the greater path first.
void newest_first(std::vector<Candidate>& list) {
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        // Example: two files both written at time 5, "D:\b.iso" and "D:\a.iso", sort with
        // "D:\b.iso" first.
        return a.written != b.written ? a.written > b.written : a.path > b.path;
    });
}

}  // namespace

std::optional<Services::Found> find_image_on_pc(const SetupContext& ctx, const std::vector<std::string>& rejected) {
    std::string own = os::parent_path(ctx.services->own_executable());
    auto beside = candidates(own, rejected);
    newest_first(beside);
    // An empty result from check_installer counts as a pass. Files beside the executable are not
    // filtered by size, and a hit here is marked as not from the wider search.
    for (const auto& c : beside)
        if (!check_installer(c.path)) return Services::Found{c.path, false};

    std::vector<std::string> folders;
    if (auto downloads = os::known_folder_path(os::KnownFolder::downloads); downloads && os::directory_exists(*downloads))
        folders.push_back(*downloads);
    // Only letters C through Z are searched, and only drives that are fixed or removable and whose
    // root exists.
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        std::string root = std::string(1, letter) + ":\\";
        if (os::fixed_or_removable_drive(letter) && os::directory_exists(root)) folders.push_back(root);
    }
    std::vector<Candidate> all;
    for (const auto& folder : folders) {
        // The executable's folder was already searched, so it is skipped, compared without regard
        // to ASCII case. If the program runs from a drive root, that root is skipped too.
        if (iequals_ascii(folder, own)) continue;
        for (auto& c : candidates(folder, rejected)) all.push_back(std::move(c));
    }
    newest_first(all);
    for (const auto& c : all) {
        // When the release has a URL, only files whose size equals the release's size are checked.
        if (!ctx.release.url.empty() && os::file_size(c.path) != ctx.release.size) continue;
        if (!check_installer(c.path)) return Services::Found{c.path, true};
    }
    return std::nullopt;
}

Services real_services() {
    Services s;
    s.system_survey = run_system_survey;
    s.personal_survey = run_personal_survey;
    s.measure_folders = run_measuring;
    s.browsers = run_browsers;
    s.picture = run_picture;
    s.check_image = run_image_check;
    s.find_image = find_image_on_pc;
    s.plan_space = run_plan_space;
    s.build_order = run_build_order;
    s.carry_out_request = run_request;
    s.own_executable = os::own_executable;
    return s;
}

ImageHost image_host(const SetupContext& ctx) {
    ImageHost host;
    host.post = ctx.post;
    host.state_dir = ctx.state_dir;
    // Every flag and image change goes through with_state, so the image module never touches
    // SetupState without the lock.
    host.set_download_active = [ctx](bool on) { ctx.with_state([&](SetupState& s) { s.download_active = on; }); };
    host.set_verifying = [ctx](bool on) { ctx.with_state([&](SetupState& s) { s.verifying = on; }); };
    host.accept_image = [ctx](const AcceptedImage& image) {
        ctx.with_state([&](SetupState& s) {
            s.image = image;
            s.image_ready = true;
        });
    };
    host.reject_image = [ctx](const std::string& path) {
        ctx.with_state([&](SetupState& s) {
            // A path is added to the rejected list only once, however many times it is rejected.
            if (std::find(s.rejected.begin(), s.rejected.end(), path) == s.rejected.end()) s.rejected.push_back(path);
        });
    };
    return host;
}

std::function<void(DownloadCommand)> start_download_thread(const SetupContext& ctx) {
    auto [sender, receiver] = Channel<DownloadCommand>::make();
    // The detached thread owns the receiver. The returned function keeps a copy of the sender, so
    // any holder of ctx can queue commands.
    std::thread(download_thread, image_host(ctx), ctx.release, false, std::move(receiver)).detach();
    return [sender](DownloadCommand command) { sender.send(command); };
}

}  // namespace uxa
