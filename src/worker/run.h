// The worker's run from start to end: the journal decisions at start, the
// steps, the finish, and the failure path with its undo.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ipc/exit_codes.h"
#include "os/stay_awake.h"
#include "worker/context.h"

namespace uxa {

// Keeps the PC awake from here to the end of the scope, whichever way the run ends.
class StayAwake {
public:
    StayAwake() { os::keep_system_awake(true); }
    ~StayAwake() { os::keep_system_awake(false); }
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;
};

// Reads the order, prepares the state directory and opens worker.jsonl.
// The error is the exit code to end with (nothing has been written).
std::expected<RunContext, int> start_run(std::string_view order_text);

// The `--worker` mode.
int run_install(std::string_view order_text, const ipc::Clock& clock = ipc::real_clock());

// Undoes (unless a practice run), reports `cancelled` or `failed`; exit code 1.
int fail_run(RunContext& ctx, const std::string& error);

// Sets finished, boot_time and boot_id in the journal and saves it.
[[nodiscard]] SaveResult mark_finished(RunContext& ctx);

// The practice run: every step walked for the page, nothing changed, no journal.
int practice_run(RunContext& ctx, bool again = false);

// The elevated modes: `--worker ORDER`, `--undo STATE_DIR`, `--retry ORDER`.
int run_worker_mode(const std::string& order_json);
int run_undo_mode(const std::string& state_dir);
int run_retry_mode(const std::string& order_json);

}  // namespace uxa
