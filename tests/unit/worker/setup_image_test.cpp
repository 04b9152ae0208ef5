// The setup partition's copy and read-back on a simulated PC's raw volume:
// chunks, padding, the digest over only the image's bytes, cancels between
// chunks, and each failure's sentence.
#include <gtest/gtest.h>

#include <filesystem>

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
    for (std::size_t size : {std::size_t{4096}, std::size_t{1000}, kImageChunk, kImageChunk + 1, 2 * kImageChunk + 4097}) {
        Volume v;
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
        // Every chunk reports, in the write and again in the read-back; the last of each is the whole image.
        std::size_t chunks = (size + kImageChunk - 1) / kImageChunk;
        ASSERT_EQ(progress.size(), 2 * chunks) << size;
        EXPECT_EQ(progress[chunks - 1], size);
        EXPECT_EQ(progress.back(), size);
    }
}

TEST(SetupImage, ADifferentReadBackIsTheFailingDisk) {
    Volume v;
    std::string bytes = pattern(5000);
    auto r = copy_image_to_volume(v.image(bytes), bytes.size(), std::string(64, 'a'), kDevice, quiet());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The installer didn't read back the same as it was written. The disk may be failing.");
}

TEST(SetupImage, ACancelStopsBetweenChunks) {
    Volume v;
    std::string bytes = pattern(3 * kImageChunk);
    int asked = 0;
    ImageHooks hooks = quiet();
    hooks.cancelled = [&] { return ++asked > 1; };  // the person cancels while the first chunk is written
    auto r = copy_image_to_volume(v.image(bytes), bytes.size(), os::sha256_hex(bytes), kDevice, hooks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kCancelled);
    EXPECT_EQ(fs::file_size(v.raw()), kImageChunk);  // one whole chunk, nothing of the next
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
        {"read back", {{"fail", {{"volume_read", "The device is not ready."}}}}, 16u << 20, 5000, 5000,
         "Reading the setup partition back failed (The device is not ready.)"},
    };
    for (const auto& c : cases) {
        Volume v(c.partition);
        v.pc.edit([&](Json& p) { p["faults"].merge_patch(c.faults); });
        std::string bytes = pattern(c.image_size);
        auto r = copy_image_to_volume(v.image(bytes), c.claimed_size, os::sha256_hex(bytes), kDevice, quiet());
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
