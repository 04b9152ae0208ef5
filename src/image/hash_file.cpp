// Hashing a whole file with reading and hashing overlapped. Before hashing a
// 4 MiB block, the system is asked to read the next two into its cache in the
// background, so the disk works while this thread hashes. The block itself is
// read in small pieces that stay in the processor's cache between the copy and
// the hash: copying whole 4 MiB blocks into buffers of our own costs more
// time than it saves. Memory stays at one small buffer whatever the size.
#include <vector>

#include "image/verify.h"
#include "os/hash.h"
#include "os/input_file.h"
#include "os/trace.h"

namespace uxa {

namespace {
constexpr std::size_t kBlock = 4 * 1024 * 1024;
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kAhead = 2;  // blocks asked for ahead of the one being hashed
}  // namespace

std::expected<std::string, std::string> hash_file(const std::string& path,
                                                  const std::function<void(std::uint64_t)>& progress) {
    auto file = os::InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    std::vector<char> piece(kPiece);
    os::Sha256 sha;
    std::uint64_t done = 0;
    file->prefetch(0, kBlock * kAhead);
    for (bool end = false; !end;) {
        auto start = os::TraceTime::clock::now();
        file->prefetch(done + kBlock * kAhead, kBlock);
        std::size_t in_block = 0;
        while (in_block < kBlock) {
            auto got = file->read_at(done + in_block, piece.data(), kPiece);
            if (!got) return std::unexpected(got.error());
            sha.update(piece.data(), *got);
            in_block += *got;
            if (*got < kPiece) {
                end = true;
                break;
            }
        }
        done += in_block;
        if (os::tracing()) os::trace("window.hash", done / kBlock, start, os::TraceTime::clock::now());
        if (progress && in_block > 0) progress(done);
    }
    os::flush_trace();
    return os::to_hex(sha.finish());
}

}  // namespace uxa
