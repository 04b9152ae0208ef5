// The setup partition's copy and read-back on a simulated PC's raw volume:
// chunks, padding, the digest over only the image's bytes (the bytes written),
// cancels between chunks, and each failure's sentence.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "os/hash.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "worker/steps.h"
#include "worker/steps/setup_image.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetupGuid = "{7a0c1d52-0000-4000-8000-0000000000e1}";
constexpr const char* kDevice = "\\\\?\\Volume{7a0c1d52-0000-4000-8000-0000000000e1}";

struct Volume {
    test::SimPc pc;
    std::string images = test::make_temp_dir();
    explicit Volume(std::uint64_t partition_size = 16u << 20) {
        pc.edit([&](Json& p) {
            p["disks"][0]["partitions"].push_back({{"guid", kSetupGuid},
                                                   {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                                                   {"offset", 990000000000ull},
                                                   {"size", partition_size}});
        });
    }
    ~Volume() { test::remove_tree(images); }
    std::string image(const std::string& bytes) {
        std::string path = images + "/uxa.iso";
        test::write_bytes(path, bytes);
        return path;
    }
    std::string raw() const { return pc.dir() + "/raw/7a0c1d52-0000-4000-8000-0000000000e1.img"; }
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    return s;
}

ImageHooks quiet(std::vector<std::uint64_t>* progress = nullptr, bool* verifying = nullptr) {
    return {[] { return false; },
            [progress](std::uint64_t done, std::uint64_t) {
                if (progress) progress->push_back(done);
            },
            [verifying] {
                if (verifying) *verifying = true;
            }};
}

// Sizes around the chunk and sector edges: each reads back with the image's own digest,
// and the partition holds the image followed by zeros up to the next 4096 bytes.
TEST(SetupImage, WritesPadsAndReadsBackOnlyTheImage) {
    for (std::size_t size : {std::size_t{4096}, std::size_t{1000}, kImageChunk, kImageChunk + 1, 9 * kImageChunk + 4097}) {
        Volume v(64u << 20);
        std::string bytes = pattern(size);
        std::vector<std::uint64_t> progress;
        bool verifying = false;
        auto r = copy_image_to_volume(v.image(bytes), size, os::sha256_hex(bytes), kDevice, quiet(&progress, &verifying));
        ASSERT_TRUE(r) << size << ": " << r.error();
        EXPECT_TRUE(verifying);
        std::string raw = test::read_bytes(v.raw());
        std::size_t padded = (size + 4095) / 4096 * 4096;
        ASSERT_EQ(raw.size(), padded) << size;
        EXPECT_EQ(raw.substr(0, size), bytes) << size;
        EXPECT_EQ(raw.substr(size), std::string(padded - size, '\0')) << size;
        // One measure for the step: it only grows, and reaches the whole image once.
        ASSERT_FALSE(progress.empty()) << size;
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << size;
        EXPECT_EQ(std::count(progress.begin(), progress.end(), size), 1) << size;
        EXPECT_EQ(progress.back(), size);
    }
}

// The read-back sees other bytes than were written (here the disk's, changed
// just before the read): the failing disk's sentence.
TEST(SetupImage, ADifferentReadBackIsTheFailingDisk) {
    Volume v;
    std::string bytes = pattern(3 * kImageChunk);
    ImageHooks hooks = quiet();
    hooks.transfer = [&](bool write, const void*, std::uint64_t offset, std::size_t) {
        if (!write && offset == kImageChunk) {
            std::fstream raw(v.raw(), std::ios::in | std::ios::out | std::ios::binary);
            raw.seekp(static_cast<std::streamoff>(offset + 17));
            raw.put('\x5a');
        }
    };
    auto r = copy_image_to_volume(v.image(bytes), bytes.size(), os::sha256_hex(bytes), kDevice, hooks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The installer didn't read back the same as it was written. The disk may be failing.");
}

// The person's account changes the image while it is written (the simulated PC
// has no share modes; Windows refuses the write). The bytes written are the
// bytes hashed, so the digest tells, and nothing trusts the partition.
TEST(SetupImage, AnImageChangedDuringTheWriteIsRefused) {
    Volume v(64u << 20);
    std::string bytes = pattern(12 * kImageChunk);
    std::string path = v.image(bytes);
    std::atomic<bool> changed = false;
    ImageHooks hooks = quiet();
    hooks.transfer = [&](bool write, const void*, std::uint64_t offset, std::size_t) {
        // The reader is at most a ring ahead of the writer: the last chunk isn't read yet.
        if (write && offset == 0 && !changed.exchange(true)) {
            std::fstream image(path, std::ios::in | std::ios::out | std::ios::binary);
            image.seekp(static_cast<std::streamoff>(bytes.size() - 100));
            image.write("changed", 7);
        }
    };
    auto r = copy_image_to_volume(path, bytes.size(), os::sha256_hex(bytes), kDevice, hooks);
    ASSERT_TRUE(changed);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kImageMismatch);
    // A digest that matches the changed file is no help either: it isn't the order's.
    auto wrong = copy_image_to_volume(path, bytes.size(), std::string(64, 'a'), kDevice, quiet());
    EXPECT_EQ(wrong.error(), kImageMismatch);
}

// A cancel stops every stage before its next chunk: only whole chunks were
// written, and not all of them.
TEST(SetupImage, ACancelStopsBetweenChunks) {
    Volume v(64u << 20);
    std::string bytes = pattern(12 * kImageChunk);
    std::string path = v.image(bytes);
    ImageHooks before = quiet();
    before.cancelled = [] { return true; };
    EXPECT_EQ(copy_image_to_volume(path, bytes.size(), os::sha256_hex(bytes), kDevice, before).error(), kCancelled);
    EXPECT_FALSE(fs::exists(v.raw()) && fs::file_size(v.raw()) > 0);  // asked before the first chunk

    std::atomic<int> writes = 0;
    ImageHooks during = quiet();
    during.cancelled = [&] { return writes > 0; };  // the person cancels once the first chunk is under way
    during.transfer = [&](bool write, const void*, std::uint64_t, std::size_t) {
        if (write) ++writes;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    EXPECT_EQ(copy_image_to_volume(path, bytes.size(), os::sha256_hex(bytes), kDevice, during).error(), kCancelled);
    auto written = fs::file_size(v.raw());
    EXPECT_EQ(written % kImageChunk, 0u);
    EXPECT_LT(written, bytes.size());
}

TEST(SetupImage, EachFailureHasItsSentence) {
    struct Case {
        const char* what;
        Json faults;
        std::uint64_t partition;
        std::size_t image_size, claimed_size;
        std::string message;
    };
    const Case cases[] = {
        {"open", {{"fail", {{"volume_open", "Access is denied."}}}}, 16u << 20, 5000, 5000,
         "Couldn't open the setup partition (Access is denied.)."},
        {"lock", {{"fail", {{"FSCTL_LOCK_VOLUME", "Access is denied."}}}}, 16u << 20, 5000, 5000,
         "Couldn't lock the setup partition (Access is denied.)."},
        {"length", {{"fail", {{"IOCTL_DISK_GET_LENGTH_INFO", "The request is not supported."}}}}, 16u << 20, 5000, 5000,
         "Couldn't measure the setup partition (The request is not supported.)."},
        {"too small", Json::object(), 1u << 20, (1u << 20) + 1, (1u << 20) + 1,
         "The setup partition holds 1048576 bytes; the image needs 1048577."},
        {"write", {{"fail", {{"volume_write", "The device is not ready."}}}}, 16u << 20, 5000, 5000,
         "Writing the setup partition failed (The device is not ready.)."},
        {"image shorter than its size", Json::object(), 16u << 20, 5000, 6000,
         "Writing the setup partition stopped short."},
        {"image unreadable", {{"fail", {{"exclusive_read", "The device is not ready."}}}}, 16u << 20, 5000, 5000,
         "Reading the Uxa image stopped (The device is not ready.)."},
        {"image gone", Json::object(), 16u << 20, 0, 5000, "The Uxa image is missing (No such file or directory)."},
        {"read back", {{"fail", {{"volume_read", "The device is not ready."}}}}, 16u << 20, 5000, 5000,
         "Reading the setup partition back failed (The device is not ready.)"},
    };
    for (const auto& c : cases) {
        Volume v(c.partition);
        v.pc.edit([&](Json& p) { p["faults"].merge_patch(c.faults); });
        std::string bytes = pattern(c.image_size);
        std::string path = c.image_size ? v.image(bytes) : v.images + "/gone.iso";
        auto r = copy_image_to_volume(path, c.claimed_size, os::sha256_hex(bytes), kDevice, quiet());
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
}

// Windows refuses unbuffered transfers that are not aligned; the simulated volume does too.
TEST(SimVolume, RefusesUnalignedTransfers) {
    Volume v;
    auto vol = os::Volume::open(kDevice, true);
    ASSERT_TRUE(vol);
    auto buffer = os::aligned_buffer(2 * os::kVolumeAlign);
    EXPECT_TRUE(vol->write_at(0, buffer.get(), os::kVolumeAlign));
    EXPECT_FALSE(vol->write_at(512, buffer.get(), os::kVolumeAlign));
    EXPECT_FALSE(vol->write_at(0, buffer.get(), 1000));
    EXPECT_FALSE(vol->write_at(0, buffer.get() + 1, os::kVolumeAlign));
    EXPECT_FALSE(vol->read_at(0, buffer.get() + 512, os::kVolumeAlign));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % os::kVolumeAlign, 0u);
}

}  // namespace
}  // namespace uxa
