// The setup backend's shared record and what every handler and thread holds.
#pragma once

#include <chrono>
#include <expected>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "image/download.h"
#include "os/launch.h"
#include "os/page_host.h"
#include "records/order.h"
#include "records/profile.h"
#include "survey/folders.h"
#include "survey/survey.h"
#include "util/json.h"
#include "window/window.h"

namespace uxa {

using SteadyTime = std::chrono::steady_clock::time_point;

// The one record several threads share; read and written under `lock` only,
// never held across input, output or waiting.
struct SetupState {
    std::optional<os::ProcessHandle> worker_process;
    bool asking = false;
    bool ready_seen = false;
    std::optional<Survey> survey;
    std::optional<SteadyTime> survey_time;
    std::optional<Json> personal;  // region, look (with the wallpaper's path), wifi
    std::vector<Folder> folders;
    std::vector<Profile> profiles;
    std::optional<std::string> picture;
    std::optional<AcceptedImage> image;
    bool image_ready = false;
    bool verifying = false;
    std::vector<std::string> rejected;
    bool download_active = false;
    bool refreshing = false;
    bool refresh_manual = false;
    std::optional<SteadyTime> refresh_time;
};

struct SharedState {
    std::mutex lock;
    SetupState state;
};

enum class LookKind { manual, focus, periodic };
enum class RunKind { install, undo, retry, startup };

struct SetupContext;

// The work of other modules that the backend starts on its threads. Each runs
// on a thread the backend made and reports to the page itself.
struct Services {
    // The system survey: stores `survey` and posts "survey".
    std::function<void(const SetupContext&)> system_survey;
    // The personal survey and the folder list: stores both and posts "personal".
    std::function<void(const SetupContext&)> personal_survey;
    // Measures the stored folders ("folder" messages); returns when done.
    std::function<void(const SetupContext&)> measure_folders;
    // Lists and counts the browser profiles ("browsers", "browser").
    std::function<void(const SetupContext&)> browsers;
    // The account picture: stores `picture` and posts "picture" when found.
    std::function<void(const SetupContext&)> picture;
    // Checks a local image (expected digest or none); reports "download" messages.
    std::function<void(const SetupContext&, const std::string& path, std::optional<std::string> sha256)> check_image;
    // Step 4 of a look again: an installer image already on this PC, and
    // whether it came from the wider search (Downloads and drive roots).
    struct Found {
        std::string path;
        bool wider = false;
    };
    std::function<std::optional<Found>(const SetupContext&, const std::vector<std::string>& rejected)> find_image;
    // The "plan" message for the page's request; called under the lock.
    std::function<Json(const SetupState&, const Json& args, std::uint64_t image_size)> plan_space;
    // The install order from the page's arguments, or the sentence that refuses it.
    std::function<std::expected<Plan, std::string>(const SetupContext&, const InstallArgs& args)> build_order;
    // A worker request carried out in the person's context: the answer, or nothing.
    std::function<std::optional<Json>(const SetupContext&, const Json& request)> carry_out_request;
    // The program's own executable, started for every run.
    std::function<std::string()> own_executable;
};

// What every handler and background thread holds: a cheap copy each.
struct SetupContext {
    std::function<void(const Json&)> post;          // post_to_page
    std::function<void(os::UiEvent)> ui;            // send_ui_event
    std::function<void(DownloadCommand)> download;  // the download thread's channel
    Release release;
    std::shared_ptr<SharedState> shared;
    std::shared_ptr<const WindowOptions> options;
    std::shared_ptr<const Services> services;
    std::string state_dir;
    std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
    // Starts a background thread; tests run them at once or count them.
    std::function<void(std::function<void()>)> spawn;
    std::function<void(std::chrono::milliseconds)> sleep;

    template <class F>
    auto with_state(F&& f) const {
        std::lock_guard guard(shared->lock);
        return f(shared->state);
    }
};

}  // namespace uxa
