// The steps whose work the window does in the person's own context: moving
// the known folders and exporting the browsers.
#include <chrono>

#include "folders/folder_move.h"
#include "folders/folder_mover.h"
#include "os/files.h"
#include "worker/settle.h"
#include "worker/steps.h"

namespace uxa {

using namespace std::chrono_literals;

namespace {

const FolderPlan* folder_by_id(const Plan& order, std::string_view id) {
    for (const auto& f : order.folders)
        if (f.id == id) return &f;
    return nullptr;
}

std::expected<Outcome, std::string> ask_window_to_move(RunContext& ctx, const std::vector<MoveRequest>& share) {
    Json folders = Json::array();
    for (const auto& r : share) folders.push_back({{"id", r.id}, {"name", r.name}});
    Json request = {{"type", "request"},    {"id", "move_folders"}, {"root", ctx.shared_root()},
                    {"test", ctx.journal.test}, {"folders", folders}};
    auto answer = ipc::send_request(ctx.events, request, 21600s, ctx.clock);
    if (!answer) return std::unexpected(std::string("Setup's window didn't answer, so your folders stay where they are."));
    auto outcome = read_value<Outcome>(*answer);
    if (!outcome)
        return std::unexpected("Setup's window answered in a way Setup didn't expect (" + outcome.error() + ")");
    return *outcome;
}

// Where each folder will go, journaled before Windows is asked: the window's
// answer comes only once every folder has moved. A test run moves the test
// folder in its place, so that is what an undo must put back.
std::expected<std::vector<MoveIntent>, std::string> intents(const RunContext& ctx, const std::vector<MoveRequest>& share) {
    std::vector<MoveIntent> out;
    std::optional<std::string> test_folder;
    if (ctx.journal.test) {
        test_folder = test_folder_path();
        if (!test_folder) return std::unexpected(std::string("Setup couldn't tell where its test folder goes."));
    }
    for (const auto& r : share) {
        const FolderPlan* f = folder_by_id(ctx.order, r.id);
        if (!f) continue;
        const std::string& from = test_folder ? *test_folder : f->path;
        auto cut = from.find_last_of("\\/");
        std::string leaf = cut == std::string::npos ? from : from.substr(cut + 1);
        out.push_back({r.id, from, os::join_path(ctx.shared_root(), leaf.empty() ? r.name : leaf)});
    }
    return out;
}

}  // namespace

StepResult move_step(RunContext& ctx) {
    ctx.journal.move_here = ctx.order.move_here;
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    std::vector<MoveRequest> share;
    for (const auto& f : ctx.order.folders)
        if (f.mode == "share") share.push_back({f.id, f.name});
    if (share.empty()) return StepState::skipped;

    auto moving = intents(ctx, share);
    if (!moving) return std::unexpected(moving.error());
    ctx.journal.moving = std::move(*moving);
    // The move registers the test folder first; that stays until an undo.
    ctx.journal.test_folder = ctx.journal.test;
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    std::expected<Outcome, std::string> outcome;
    if (ctx.order.move_here) {
        outcome = move_known_folders(share, ctx.shared_root(), ctx.journal.test,
                                     [&](MoveReport, std::string_view text) { ctx.detail("move", text); });
    } else {
        outcome = ask_window_to_move(ctx, share);
    }
    // Without an answer the intents stay, so the undo still finds what moved.
    if (!outcome) return std::unexpected(outcome.error());
    // The folder manager's copies on Shared wait in Windows' cache while its
    // deletes on the system drive reach the disk with the next journal save: a
    // power cut between the two would lose both. Shared, and the redirects, first.
    if (!outcome->moved.empty())
        if (auto s = settle({ctx.shared_root()}); !s) return std::unexpected(s.error());
    ctx.journal.moved = outcome->moved;
    ctx.journal.moving.clear();
    if (auto s = ctx.save(); !s) return std::unexpected(s.error());
    for (const auto& [id, reason] : outcome->stayed) {
        FolderPlan* f = nullptr;
        for (auto& candidate : ctx.order.folders)
            if (candidate.id == id) f = &candidate;
        // It stays in Windows; the files step brings a copy instead.
        if (f) f->mode = "copy";
        std::string note = (f ? f->name : id) + " stays in Windows (" + reason + "); Uxa gets a copy";
        ctx.detail("move", note);
        ctx.notes.push_back(note);
    }
    return outcome->moved.empty() ? StepState::skipped : StepState::done;
}

StepResult browser_step(RunContext& ctx) {
    const auto& plan = ctx.order.browsers;
    if (plan.profiles.empty()) return StepState::skipped;
    Json profiles = Json::array();
    for (const auto& p : plan.profiles) profiles.push_back(p.write());
    Json request = {{"type", "request"}, {"id", "export_browsers"}, {"root", ctx.shared_root()},
                    {"profiles", profiles}, {"kinds", plan.kinds}};
    auto answer = ipc::send_request(ctx.events, request, 900s, ctx.clock);
    // The browser never stops the install: whatever goes wrong becomes a note.
    if (!answer || !answer->is_object() || !answer->contains("exported") || !(*answer)["exported"].is_array()) {
        ctx.notes.push_back("Your browser stays in Windows: Setup's window didn't answer.");
        return StepState::skipped;
    }
    ctx.exported = (*answer)["exported"];
    if (answer->contains("notes") && (*answer)["notes"].is_array())
        for (const auto& n : (*answer)["notes"])
            if (n.is_string()) {
                ctx.detail("browser", n.get<std::string>());
                ctx.notes.push_back(n.get<std::string>());
            }
    return ctx.exported.empty() ? StepState::skipped : StepState::done;
}

}  // namespace uxa
