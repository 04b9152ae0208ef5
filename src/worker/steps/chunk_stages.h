// Work on a stream of chunks split into stages, each on a thread of its own,
// so that reading, hashing and writing overlap. A stage takes chunks 0, 1, 2,
// ... in order. It starts chunk i once every stage it waits for has finished
// chunk i - lag: lag 0 for the same chunk's earlier stage, lag n for a ring of
// n buffers whose slot the other stage must have let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace uxa {

struct ChunkStage {
    struct Wait {
        std::size_t stage;
        std::uint64_t lag;
    };
    std::function<std::expected<void, std::string>(std::uint64_t chunk)> work;
    std::vector<Wait> waits;
    const char* name = "";  // each chunk's work is a span of that name on the simulated PC's timeline
};

// How many chunks each stage has finished; an error stops every stage.
using ChunkWatch = std::function<std::expected<void, std::string>(const std::vector<std::uint64_t>& done)>;

// Runs the stages over chunks [0, count). watch runs on the calling thread
// before the first chunk, about every 20 ms while the stages work, and once
// they are all done; an error from it or from a stage stops each stage before
// its next chunk, and the first error is the result.
[[nodiscard]] std::expected<void, std::string> run_chunk_stages(const std::vector<ChunkStage>& stages, std::uint64_t count,
                                                  const ChunkWatch& watch);

}  // namespace uxa
