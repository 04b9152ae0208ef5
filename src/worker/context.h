// The run context of one worker process, owned by its one work thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/events.h"
#include "plan/plan.h"
#include "records/journal.h"
#include "records/order.h"
#include "transfer/record.h"
#include "util/json.h"

namespace uxa {

struct RunContext {
    Plan order;
    Journal journal;
    std::string state_dir;
    ipc::Events events;
    ipc::Clock clock = ipc::real_clock();
    std::chrono::steady_clock::time_point last_progress{};
    std::optional<std::uint64_t> shrink_limit;
    // Where the room step placed Uxa's partitions, for the partitions step.
    std::optional<Layout> layout;
    // A retry ("Try again") rather than an install.
    bool again = false;
    // Sentences for the transfer record, gathered by the move and browser steps.
    std::vector<std::string> notes;
    // The browsers the window exported (Browser records), for the transfer record.
    Json exported = Json::array();
    // The folders the files step copied onto Shared, for the transfer record.
    std::vector<Brought> copied;

    [[nodiscard]] SaveResult save() const { return save_journal(state_dir, journal); }
    bool cancelled() const { return ipc::cancel_requested(state_dir); }
    // The Shared drive's root ("S:\"); empty when no letter is recorded yet.
    std::string shared_root() const;

    void step(std::string_view id, std::string_view state);
    void detail(std::string_view id, std::string_view text);
    // Throttled: one event per 100 ms, but the one that completes always goes out.
    void progress(std::string_view id, std::uint64_t done, std::uint64_t total, std::string_view detail = "");
};

}  // namespace uxa
