// The image module's part of the Windows seam: SHA-256 through CNG, files read
// at any offset while another handle writes them, hashing a whole file, and
// the worker's own open that keeps writers out.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch.h"
#include "image/verify.h"
#include "os/download.h"
#include "os/exclusive_file.h"
#include "os/hash.h"
#include "os/input_file.h"
#include "os/volume.h"
#include "os/win32/wide.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

TEST(ImageSeam, Sha256NistVectors) {
    EXPECT_EQ(os::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(os::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(os::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    os::Sha256 million;
    std::string a(1000, 'a');
    for (int i = 0; i < 1000; ++i) million.update(a.data(), a.size());
    EXPECT_EQ(os::to_hex(million.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ImageSeam, ReadsAtOffsetsWhileAWriterHoldsTheFile) {
    fs::path dir = fs::temp_directory_path() / L"uxa-image-\u00e9";
    fs::create_directories(dir);
    fs::path file = dir / "part.iso";
    std::string bytes(5 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 11));
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    std::string path = os::win::narrow(file.wstring());
    auto in = os::InputFile::open(path);
    ASSERT_TRUE(in) << in.error();
    EXPECT_EQ(in->size().value(), bytes.size());
    char buf[4096];
    for (std::uint64_t at : {std::uint64_t(0), std::uint64_t(32768), std::uint64_t(bytes.size() - 100)}) {
        auto got = in->read_at(at, buf, sizeof buf);
        ASSERT_TRUE(got);
        std::size_t want = std::min<std::size_t>(sizeof buf, bytes.size() - at);
        EXPECT_EQ(*got, want);
        EXPECT_EQ(std::string(buf, *got), bytes.substr(at, want));
    }
    EXPECT_EQ(in->read_at(bytes.size() + 10, buf, sizeof buf).value(), 0u);
    EXPECT_EQ(hash_file(path, {}).value(), os::sha256_hex(bytes));
    CloseHandle(writer);

    auto missing = os::InputFile::open(os::win::narrow((dir / "none.iso").wstring()));
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
    in = {};
    fs::remove_all(dir);
}

// The worker's open of the image: while it reads, nobody writes, renames or
// deletes the file, though the window may still read it; a file another
// program is writing can't be opened this way, and says so.
TEST(ImageSeam, TheWorkersOpenKeepsWritersAndDeletersOut) {
    fs::path dir = test::fresh_scratch(L"uxa-exclusive-\u00e9");
    fs::path file = dir / "uxa.iso";
    std::string bytes(3 * 4096 + 100, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + (i >> 9));
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string path = os::win::narrow(file.wstring());

    {
        auto image = os::ExclusiveFile::open(path);
        ASSERT_TRUE(image) << image.error().detail;
        EXPECT_EQ(image->size().value(), bytes.size());
        auto buffer = os::aligned_buffer(4 * 4096);
        auto got = image->read_at(0, buffer.get(), 4 * 4096);  // past the end: only what the file holds
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get()), *got), bytes);

        HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFileW(file.c_str()));
        EXPECT_FALSE(MoveFileW(file.c_str(), (dir / "moved.iso").c_str()));
        EXPECT_TRUE(os::InputFile::open(path)) << "the window's own check still reads it";
    }
    EXPECT_TRUE(fs::exists(file));

    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    auto refused = os::ExclusiveFile::open(path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().in_use);
    auto sentence = open_install_image(path);
    ASSERT_FALSE(sentence);
    EXPECT_TRUE(sentence.error().starts_with("Another program is using the Uxa image (")) << sentence.error();
    EXPECT_TRUE(sentence.error().ends_with("). Close it, then try again.")) << sentence.error();
    CloseHandle(writer);

    auto missing = os::ExclusiveFile::open(os::win::narrow((dir / "none.iso").wstring()));
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().in_use);
    EXPECT_TRUE(open_install_image(os::win::narrow((dir / "none.iso").wstring())).error().starts_with("The Uxa image is missing ("));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace uxa

namespace uxa {
namespace {

// BITS over COM, as Wine's download service provides it, copying a local file.
TEST(ImageSeam, DownloadJobThroughBits) {
    fs::path dir = test::fresh_scratch(L"uxa-bits");
    std::string bytes(300000, 'u');
    std::ofstream(dir / "source.iso", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto service = os::DownloadService::open();
    ASSERT_TRUE(service) << service.error();
    std::string target = os::win::narrow((dir / "uxa.iso").wstring());
    auto job = service->create_job("Uxa test", "d", os::win::narrow((dir / "source.iso").wstring()), target);
    ASSERT_TRUE(job) << job.error();
    std::string id = job->id();
    ASSERT_EQ(id.size(), 38u);
    std::string hex;
    for (char c : id)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    EXPECT_TRUE(service->find_job(hex)) << "found again by its GUID digits";
    EXPECT_FALSE(service->find_job("00000000111122223333444444444444"));
    ASSERT_TRUE(job->set_priority(true));
    ASSERT_TRUE(job->resume());
    std::optional<os::JobState> state;
    for (int i = 0; i < 200; ++i) {
        state = job->state().value();
        if (state == os::JobState::transferred || state == os::JobState::error) break;
        Sleep(50);
    }
    ASSERT_EQ(state, os::JobState::transferred) << job->error_text().value_or("");
    EXPECT_TRUE(job->progress());  // Wine counts no bytes for a local copy, so only the call is checked
    ASSERT_TRUE(job->complete());
    {
        std::ifstream in(dir / "uxa.iso", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace uxa
