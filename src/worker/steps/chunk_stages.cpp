/*
 * Runs several stages over the same numbered chunks, one thread per stage, where a stage starts
 * chunk n only once the stages it waits on are far enough ahead. The threads share per-stage
 * counts of finished chunks and a first error under one mutex, and wake each other through one
 * condition variable. The calling thread polls every 20 ms and passes a copy of the counts to the
 * watch callback, which can halt everything. The first error stops every stage and is returned
 * after all threads are joined.
 */
#include "worker/steps/chunk_stages.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "os/trace.h"

namespace uxa {

namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<std::uint64_t> done;
    std::optional<std::string> error;

    bool stopped() const { return error.has_value(); }
    void stop(std::string why) {
        if (!error) error = std::move(why);
    }
};

bool may_start(const Shared& s, const ChunkStage& stage, std::uint64_t chunk) {
    for (const auto& w : stage.waits)
        if (s.done[w.stage] + w.lag <= chunk) return false;
    return true;
}

void run_stage(Shared& s, const ChunkStage& stage, std::size_t me, std::uint64_t count) {
    for (std::uint64_t chunk = 0; chunk < count; ++chunk) {
        {
            std::unique_lock lock(s.mutex);
            s.moved.wait(lock, [&] { return s.stopped() || may_start(s, stage, chunk); });
            if (s.stopped()) return;
        }
        auto start = os::TraceTime::clock::now();
        auto r = stage.work(chunk);
        if (os::tracing()) os::trace(stage.name, chunk, start, os::TraceTime::clock::now());
        {
            std::lock_guard lock(s.mutex);
            if (r) ++s.done[me];
            else s.stop(r.error());
        }
        s.moved.notify_all();
        if (!r) return;
    }
}

}  // namespace

std::expected<void, std::string> run_chunk_stages(const std::vector<ChunkStage>& stages, std::uint64_t count,
                                                  const ChunkWatch& watch) {
    Shared s;
    s.done.assign(stages.size(), 0);
    // The watch sees the all-zero counts once before any thread starts, and its error returns
    // before any work is done.
    if (auto w = watch(s.done); !w) return w;
    auto halt = [&](std::string why) {
        {
            std::lock_guard lock(s.mutex);
            s.stop(std::move(why));
        }
        s.moved.notify_all();
    };
    auto all_done = [&] {
        for (auto d : s.done)
            if (d != count) return false;
        return true;
    };
    std::vector<std::thread> threads;
    threads.reserve(stages.size());
    try {
        for (std::size_t i = 0; i < stages.size(); ++i)
            threads.emplace_back(run_stage, std::ref(s), std::cref(stages[i]), i, count);
    } catch (const std::system_error& e) {
        halt(std::string("Setup couldn't start its work (") + e.what() + ").");
    }
    for (bool finished = false; !finished;) {
        std::vector<std::uint64_t> done;
        {
            std::unique_lock lock(s.mutex);
            s.moved.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(20),
                               [&] { return s.stopped() || all_done(); });
            if (s.stopped()) break;
            done = s.done;
            finished = all_done();
        }
        if (auto w = watch(done); !w) halt(w.error());
    }
    for (auto& t : threads) t.join();
    if (s.error) return std::unexpected(*s.error);
    return {};
}

}  // namespace uxa
