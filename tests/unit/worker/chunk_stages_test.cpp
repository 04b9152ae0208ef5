// Stages over a stream of chunks: each waits for what it follows and for its
// ring's slot, whatever the threads' timing; the first error stops them all.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "worker/steps/chunk_stages.h"

namespace uxa {
namespace {

// steps is appended under the mutex; at() returns the index of the first matching entry, or -1,
// and doesn't lock, so it is called only after every stage has returned.
struct Log {
    std::mutex mutex;
    std::vector<std::tuple<std::size_t, std::uint64_t, bool>> steps;  // stage, chunk, finished
    void add(std::size_t stage, std::uint64_t chunk, bool finished) {
        std::lock_guard lock(mutex);
        steps.emplace_back(stage, chunk, finished);
    }
    std::ptrdiff_t at(std::size_t stage, std::uint64_t chunk, bool finished) const {
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (steps[i] == std::make_tuple(stage, chunk, finished)) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
};

// A reader, two users of its two-slot ring, and a stage after the second;
// the users sleep in turn so that every ordering gets a chance to go wrong.
TEST(ChunkStages, EachStageWaitsForWhatItFollowsAndForAFreeSlot) {
    Log log;
    // Each stage logs its start and finish of a chunk and sleeps sleep_ms only when chunk % 3
    // equals me % 3; stage 1, for example, sleeps 3 ms on chunks 1, 4, 7 and 10.
    auto stage = [&](std::size_t me, int sleep_ms) {
        return [&log, me, sleep_ms](std::uint64_t c) -> std::expected<void, std::string> {
            log.add(me, c, false);
            std::this_thread::sleep_for(std::chrono::milliseconds((c % 3 == me % 3) ? sleep_ms : 0));
            log.add(me, c, true);
            return {};
        };
    };
    // Going by the checks below, each pair is a stage and a distance: {1, 2} makes stage 0 wait
    // until stage 1 has finished chunk c - 2, and {0, 0} waits for the same chunk.
    std::vector<ChunkStage> stages = {
        {stage(0, 1), {{1, 2}, {2, 2}}},
        {stage(1, 3), {{0, 0}}},
        {stage(2, 2), {{0, 0}}},
        {stage(3, 1), {{2, 0}}},
    };
    std::vector<std::uint64_t> last;
    int watched = 0;
    // The watch gets each stage's count of finished chunks; its last call must show all 12 for all
    // four stages.
    auto r = run_chunk_stages(stages, 12, [&](const std::vector<std::uint64_t>& done) {
        ++watched;
        last = done;
        return std::expected<void, std::string>{};
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_GE(watched, 2);
    EXPECT_EQ(last, (std::vector<std::uint64_t>{12, 12, 12, 12}));
    // 4 stages × 12 chunks × a start and a finish = 96 entries.
    ASSERT_EQ(log.steps.size(), 4u * 12 * 2);
    for (std::uint64_t c = 0; c < 12; ++c) {
        // Stages 1 and 2 start a chunk only after stage 0 has finished it, and stage 3 only after
        // stage 2 has.
        for (std::size_t s : {1u, 2u}) EXPECT_GT(log.at(s, c, false), log.at(0, c, true)) << s << " " << c;
        EXPECT_GT(log.at(3, c, false), log.at(2, c, true)) << c;
        if (c >= 2) {
            // Stage 0 reuses a ring slot only after both users have finished the chunk two back.
            for (std::size_t s : {1u, 2u}) EXPECT_GT(log.at(0, c, false), log.at(s, c - 2, true)) << s << " " << c;
        }
        if (c > 0) {
            // Each stage handles its chunks one at a time and in order.
            for (std::size_t s = 0; s < 4; ++s) EXPECT_GT(log.at(s, c, false), log.at(s, c - 1, true)) << s << " " << c;
        }
    }
}

TEST(ChunkStages, TheFirstErrorStopsEveryStage) {
    struct Case {
        const char* what;
        std::uint64_t failing_chunk;  // of stage 1; none when beyond the chunks
        bool watch_fails;
        std::string error;
    };
    // The watch fails from its second call in the second case and on its first call in the third;
    // stage 1 is then given chunk 100, beyond the 60 chunks, so it never fails.
    const Case cases[] = {
        {"a stage", 3, false, "stage 1 failed at 3"},
        {"the watch", 100, true, "Cancelled."},
        {"before the first chunk", 100, true, "Cancelled."},
    };
    for (const auto& c : cases) {
        std::mutex m;
        // How many chunks each stage has started, counted under m.
        std::vector<std::uint64_t> started(2, 0);
        auto counted = [&](std::size_t me, std::uint64_t fail_at) {
            return [&, me, fail_at](std::uint64_t chunk) -> std::expected<void, std::string> {
                {
                    std::lock_guard lock(m);
                    ++started[me];
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (chunk == fail_at) return std::unexpected("stage 1 failed at " + std::to_string(chunk));
                return {};
            };
        };
        std::vector<ChunkStage> stages = {{counted(0, 100), {{1, 2}}}, {counted(1, c.failing_chunk), {{0, 0}}}};
        int calls = 0;
        bool first = std::string(c.what) == "before the first chunk";
        auto r = run_chunk_stages(stages, 60, [&](const std::vector<std::uint64_t>&) -> std::expected<void, std::string> {
            // With first set, the watch fails on its very first call; otherwise it fails from its
            // second call on.
            if (c.watch_fails && (first || ++calls > 1)) return std::unexpected(std::string("Cancelled."));
            return {};
        });
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        if (first) {
            // A watch that fails before any chunk means no stage starts at all.
            EXPECT_EQ(started, (std::vector<std::uint64_t>{0, 0})) << c.what;
        }
        EXPECT_LT(started[0], 60u) << c.what;
        if (c.failing_chunk < 60) {
            // With stage 1 failing at chunk 3, stage 0 can get through chunk 4 (stage 1 has
            // finished chunk 2) but not chunk 5, so it starts 5 = 3 + 2 chunks at most.
            EXPECT_LE(started[0], c.failing_chunk + 2) << c.what;  // the ring of two, then nothing
        }
    }
}

}  // namespace
}  // namespace uxa
