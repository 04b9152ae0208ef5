// The setup partition's copy and read-back through the Windows volume seam,
// with a plain file as the device: Wine locks it but can't measure it, so the
// length comes from the test, and since Wine doesn't enforce unbuffered
// alignment, every transfer is checked for it here.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "os/hash.h"
#include "os/volume.h"
#include "os/win32/wide.h"
#include "worker/steps/setup_image.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

struct Transfer {
    std::uintptr_t buffer;
    std::uint64_t offset;
    std::size_t size;
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    return s;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each pass's transfers sit on the alignment and cover [0, end) in order.
void expect_aligned_run(const std::vector<Transfer>& pass, std::uint64_t end, const char* what) {
    std::uint64_t at = 0;
    for (const auto& t : pass) {
        EXPECT_EQ(t.buffer % os::kVolumeAlign, 0u) << what;
        EXPECT_EQ(t.offset % os::kVolumeAlign, 0u) << what;
        EXPECT_EQ(t.size % os::kVolumeAlign, 0u) << what;
        EXPECT_LE(t.size, kImageChunk) << what;
        EXPECT_EQ(t.offset, at) << what;
        at = t.offset + t.size;
    }
    EXPECT_EQ(at, end) << what;
}

TEST(VolumeSeam, CopiesAnImageOntoAFileAndReadsItBack) {
    const std::size_t size = (9u << 20) + 1234;  // not a multiple of 4096
    const std::size_t padded = (size + os::kVolumeAlign - 1) / os::kVolumeAlign * os::kVolumeAlign;
    const std::size_t device_size = 10u << 20;
    const std::string image = pattern(size);
    const std::string right = os::sha256_hex(image);

    struct Case {
        const char* what;
        bool device_exists;
        std::uint64_t length;
        std::string sha256;
        std::string error;  // empty: the copy succeeds; a trailing "(" is a prefix before the system's text
    };
    const Case cases[] = {
        {"fits", true, device_size, right, ""},
        {"fits exactly", true, size, right, ""},
        {"wrong digest", true, device_size, std::string(64, 'a'), kImageMismatch},
        {"too small", true, size - 1, right,
         "The setup partition holds " + std::to_string(size - 1) + " bytes; the image needs " + std::to_string(size) +
             "."},
        {"no device", false, device_size, right, "Couldn't open the setup partition ("},
    };

    fs::path dir = fs::temp_directory_path() / L"uxa-volume-\u00e9";
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_all(dir / "uxa.iso", image);
    const std::string old(device_size, '\xee');  // what the partition held before: the padding must overwrite it

    for (const auto& c : cases) {
        fs::path device = dir / "setup.raw";
        fs::remove(device);
        if (c.device_exists) write_all(device, old);
        std::mutex transfers_lock;  // the write and the read-back run on threads of their own
        std::vector<Transfer> writes, reads;
        bool verifying = false;
        ImageHooks hooks{.cancelled = [] { return false; },
                        .progress = [](std::uint64_t, std::uint64_t) {},
                        .verifying = [&] { verifying = true; },
                        .length = c.length,
                        .transfer =
                            [&](bool write, const void* buffer, std::uint64_t offset, std::size_t n) {
                                std::lock_guard lock(transfers_lock);
                                (write ? writes : reads).push_back({reinterpret_cast<std::uintptr_t>(buffer), offset, n});
                            }};

        auto r = copy_image_to_volume(os::win::narrow((dir / "uxa.iso").wstring()), size, c.sha256,
                                      os::win::narrow(device.wstring()), hooks);
        std::string held = c.device_exists ? read_all(device) : "";
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.what << ": " << r.error();
            ASSERT_EQ(held.size(), device_size) << c.what;
            EXPECT_TRUE(held.compare(0, size, image) == 0) << c.what;
            // Zeros from the image's end to its last sector's end, and what was there before after that.
            EXPECT_EQ(held.find_first_not_of('\0', size), padded) << c.what;
            EXPECT_TRUE(held.compare(padded, std::string::npos, old, padded) == 0) << c.what;
        } else {
            ASSERT_FALSE(r) << c.what;
            if (c.error.back() == '(')
                EXPECT_TRUE(r.error().starts_with(c.error) && r.error().ends_with(").")) << c.what << ": " << r.error();
            else
                EXPECT_EQ(r.error(), c.error) << c.what;
        }

        // A refused copy touches nothing; any copy that ran wrote and then read the padded image.
        bool ran = c.device_exists && c.length >= size;
        EXPECT_EQ(verifying, ran) << c.what;
        if (!ran) {
            EXPECT_TRUE(writes.empty() && reads.empty()) << c.what;
            EXPECT_EQ(held, c.device_exists ? old : "") << c.what;
            continue;
        }
        expect_aligned_run(writes, padded, c.what);
        expect_aligned_run(reads, padded, c.what);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace uxa
