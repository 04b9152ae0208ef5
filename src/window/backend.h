// The setup backend: answers the page's commands, runs the looks at the PC on
// background threads, starts the elevated runs and relays what they report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "window/setup_state.h"

namespace uxa {

// One command text from the page; main thread.
void handle_command(const SetupContext& ctx, std::string_view text);

// The hello message for a `ready` (journal, restart tests, installed state).
Json work_out_hello(const SetupContext& ctx);
// The journal says this PC is prepared and waits for its restart (not in a
// practice run): the window must come back by itself after it.
bool prepared_before_restart(const SetupContext& ctx);

// Starts the system and personal surveys and the image check or the resumed
// download; once per process, at the first `ready`.
void start_surveys(const SetupContext& ctx);

// A look again of the given kind, if it may start now.
void request_refresh(const SetupContext& ctx, LookKind kind);

// Starts a run of the program's own executable and its relay thread; a run
// that can't start becomes a `declined` event.
void launch_run(const SetupContext& ctx, const Plan& order, RunKind run, std::string_view first = {});
// The parameter string of a run (values quoted by the Windows rules).
std::string run_parameters(const Plan& order, RunKind run, std::string_view first = {});
// The verb of a run: "runas", or "open" in a practice run (never for the undo).
std::string run_verb(const Plan& order, RunKind run);

// The RunOnce value "UxaSetup" of the current user: set to the quoted path of
// the executable, or deleted. Failures are ignored.
void set_run_once(const SetupContext& ctx, bool on);

// What closing the window does before the loop ends: a worker waiting on the
// person is told to stop.
void close_path(const SetupContext& ctx);

// The size of the image in use, else the release's: for the survey and the space plan.
std::uint64_t image_size_of(const SetupState& s, const Release& release);
std::uint64_t image_size_in_use(const SetupContext& ctx);

// The retry order: the default order with the image in use, the Windows drive
// letter, the state directory and the practice flag.
Plan retry_order(const SetupContext& ctx);

}  // namespace uxa
