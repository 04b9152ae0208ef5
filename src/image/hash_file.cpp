// Hashing a whole file with reading and hashing overlapped: one thread reads
// the next 4 MiB block while this one hashes the last, through a ring of a
// few blocks, so memory stays the same whatever the file's size.
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "image/verify.h"
#include "os/hash.h"
#include "os/input_file.h"

namespace uxa {

namespace {

constexpr std::size_t kBlock = 4 * 1024 * 1024;
constexpr std::size_t kBlocks = 3;

struct Filled {
    std::size_t slot;
    std::size_t bytes;
    std::optional<std::string> error;
    bool last;
};

class Ring {
public:
    std::size_t take_free() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !free_.empty() || stop_; });
        if (stop_) return kBlocks;
        std::size_t s = free_.front();
        free_.pop_front();
        return s;
    }
    void give_free(std::size_t s) {
        {
            std::lock_guard lock(m_);
            free_.push_back(s);
        }
        cv_.notify_all();
    }
    void put_filled(Filled f) {
        {
            std::lock_guard lock(m_);
            filled_.push_back(std::move(f));
        }
        cv_.notify_all();
    }
    Filled take_filled() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !filled_.empty(); });
        Filled f = std::move(filled_.front());
        filled_.pop_front();
        return f;
    }
    void stop() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::size_t> free_{0, 1, 2};
    std::deque<Filled> filled_;
    bool stop_ = false;
};

void read_blocks(const os::InputFile& file, std::vector<std::vector<char>>& buffers, Ring& ring) {
    std::uint64_t offset = 0;
    for (;;) {
        std::size_t slot = ring.take_free();
        if (slot == kBlocks) return;
        auto got = file.read_at(offset, buffers[slot].data(), kBlock);
        if (!got) {
            ring.put_filled({slot, 0, got.error(), true});
            return;
        }
        offset += *got;
        bool last = *got < kBlock;
        ring.put_filled({slot, *got, std::nullopt, last});
        if (last) return;
    }
}

}  // namespace

std::expected<std::string, std::string> hash_file(const std::string& path,
                                                  const std::function<void(std::uint64_t)>& progress) {
    auto file = os::InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    std::vector<std::vector<char>> buffers(kBlocks, std::vector<char>(kBlock));
    Ring ring;
    std::jthread reader([&] { read_blocks(*file, buffers, ring); });
    os::Sha256 sha;
    std::uint64_t done = 0;
    for (;;) {
        Filled f = ring.take_filled();
        if (f.error) {
            ring.stop();
            return std::unexpected(*f.error);
        }
        sha.update(buffers[f.slot].data(), f.bytes);
        done += f.bytes;
        ring.give_free(f.slot);
        if (progress && f.bytes > 0) progress(done);
        if (f.last) break;
    }
    return os::to_hex(sha.finish());
}

}  // namespace uxa
