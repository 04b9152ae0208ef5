// Where the install takes the image from. The image step hashes the bytes it
// writes; after its read-back the setup partition is the only source: the
// person's copy may move with Downloads, change or go, and the start-up files
// are still the image's. Bytes that weren't verified never reach the EFI
// partition.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "image/verify.h"
#include "integration/disk_support.h"
#include "integration/worker_support.h"
#include "records/journal.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "worker/steps/setup_image.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;
using test::SimPc;
using namespace test::disk;

constexpr const char* kEsp = "/volumes/5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01/EFI/";
constexpr const char* kDownloads = "C:\\Users\\Ana\\Downloads";

std::string iso_bytes(const test::Tree& t) {
    std::string dir = test::make_temp_dir();
    std::string out = test::read_bytes(test::make_iso(dir, "uxa.iso", t));
    test::remove_tree(dir);
    return out;
}

// The image, and one of the same size whose loaders differ.
const test::Tree& tree() {
    static const test::Tree t = test::installer_tree(5 << 20);
    return t;
}
const std::string& the_image() {
    static const std::string bytes = iso_bytes(tree());
    return bytes;
}
const std::string& other_image() {
    static const std::string bytes = [] {
        test::Tree t = tree();
        for (const auto& f : kStartupFiles) std::fill(t[f.image_path].begin(), t[f.image_path].end(), 'X');
        return iso_bytes(t);
    }();
    return bytes;
}

// An order that moves Downloads, where the image was saved as a browser saves it.
Plan downloads_order(const SimPc& pc) {
    Plan order = install_order(pc);
    const std::string& bytes = the_image();
    pc.put_file(std::string(kDownloads) + "\\uxa.iso", bytes);
    order.image = {std::string(kDownloads) + "\\uxa.iso", bytes.size(), os::sha256_hex(bytes)};
    order.folders.push_back({"downloads", "Downloads", kDownloads, "share", bytes.size(), bytes.size(), 1});
    return order;
}

// Where the person's image is now: still in Downloads, or moved with it to Shared.
std::string image_now(const SimPc& pc) {
    for (const char* dir : {"S:\\Downloads", kDownloads})
        if (fs::exists(pc.host(std::string(dir) + "\\uxa.iso"))) return pc.host(std::string(dir) + "\\uxa.iso");
    return "";
}

void expect_image_loaders(const SimPc& pc, const std::string& what) {
    for (const auto& f : kStartupFiles)
        EXPECT_EQ(test::read_bytes(pc.dir() + kEsp + "uxa/" + f.esp_name), tree().at(f.image_path)) << what << " " << f.esp_name;
    EXPECT_TRUE(fs::exists(pc.dir() + kEsp + "uxa/grub.cfg")) << what;  // the identifier, read from the partition
}

// After the image step, before the start-up step (where the window is asked to
// move the folders), the person's copy moves, changes or goes: the install
// finishes with the image's own start-up files.
TEST(ImageSource, AfterTheImageStepThePersonsCopyIsNotNeeded) {
    struct Case {
        const char* what;
        std::function<void(const SimPc&)> meanwhile;  // none: the worker moves Downloads itself
    };
    const Case cases[] = {
        {"moved with Downloads", nullptr},
        {"deleted", [](const SimPc& pc) { fs::remove(image_now(pc)); }},
        {"changed", [](const SimPc& pc) { test::write_bytes(image_now(pc), other_image()); }},
        {"its folder deleted", [](const SimPc& pc) { fs::remove_all(fs::path(image_now(pc)).parent_path()); }},
    };
    for (const auto& c : cases) {
        SimPc pc;
        Plan order = downloads_order(pc);
        order.move_here = !c.meanwhile;
        bool asked = false;
        test::FakeWindow window(pc, pc.state_dir(), [&](const Json& request) {
            if (request["id"] != "move_folders") return Json(nullptr);
            asked = true;
            c.meanwhile(pc);
            return Json{{"moved", Json::array()}, {"stayed", Json::array()}};
        });
        auto run = test::run_program(worker(order));
        window.stop();
        auto events = test::read_events(pc, pc.state_dir());
        ASSERT_EQ(run.exit_code, 0) << c.what << ": " << Json(events).dump();
        EXPECT_EQ(events.back()["type"], "finished") << c.what;
        EXPECT_EQ(asked, c.meanwhile != nullptr) << c.what;
        if (!c.meanwhile) EXPECT_TRUE(fs::exists(pc.host("S:\\Downloads\\uxa.iso"))) << c.what;
        expect_image_loaders(pc, c.what);
        EXPECT_EQ(load_journal(pc.state_dir())->image_door, true) << c.what;  // from the partition's menu
    }
}

// The image changed after the window checked it, before the worker ran: it
// looks right (size, contents), but what the image step writes isn't what was
// checked. The step fails with its sentence and the undo takes the partition.
TEST(ImageSource, AnImageChangedBeforeTheWriteFailsTheStepAndIsUndone) {
    SimPc pc;
    Plan order = downloads_order(pc);
    test::write_bytes(pc.host(order.image.path), other_image());
    auto before = test::snapshot(pc);
    auto run = test::run_program(worker(order));
    auto events = test::read_events(pc, pc.state_dir());
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_TRUE(event(events, "step", "verify", "done")) << Json(events).dump();
    const Json* failed = event(events, "failed");
    ASSERT_TRUE(failed) << Json(events).dump();
    EXPECT_EQ((*failed)["message"], kImageMismatch);
    EXPECT_EQ((*failed)["undone"], true);
    auto a = before, b = test::snapshot(pc);
    never_put_back(a);
    never_put_back(b);
    EXPECT_EQ(test::differences(a, b), std::vector<std::string>{});
}

// The person's account rewrites the image's loaders while the image step runs
// (the simulated PC has no share modes; Windows refuses the write). Whenever
// the change lands, the install either fails with the checksum's sentence and
// undoes, or goes on with the bytes it verified: the EFI partition never gets
// the changed loaders.
TEST(ImageSource, AnImageChangedDuringTheWriteNeverReachesTheEfiPartition) {
    SimPc pc;
    // Big enough that the write takes a while; the loaders differ, nothing else.
    test::Tree big = test::installer_tree(60 << 20), changed_tree = big;
    for (const auto& f : kStartupFiles) std::fill(changed_tree[f.image_path].begin(), changed_tree[f.image_path].end(), 'X');
    const std::string bytes = iso_bytes(big), changed_bytes = iso_bytes(changed_tree);
    ASSERT_EQ(bytes.size(), changed_bytes.size());
    std::size_t from = 0, to = bytes.size();
    while (from < to && bytes[from] == changed_bytes[from]) ++from;
    while (to > from && bytes[to - 1] == changed_bytes[to - 1]) --to;
    Plan order = install_order(pc);
    pc.put_file(std::string(kDownloads) + "\\uxa.iso", bytes);
    order.image = {std::string(kDownloads) + "\\uxa.iso", bytes.size(), os::sha256_hex(bytes)};
    std::string image = pc.host(order.image.path);
    std::atomic<bool> stop = false, changed = false;
    std::thread person([&] {
        // As soon as the setup partition is opened for the write.
        while (!stop) {
            std::error_code ec;
            if (fs::exists(pc.dir() + "/raw", ec) && !fs::is_empty(pc.dir() + "/raw", ec)) {
                std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);  // in place, as an editor might
                f.seekp(static_cast<std::streamoff>(from));
                f.write(changed_bytes.data() + from, static_cast<std::streamsize>(to - from));
                changed = true;
                return;
            }
        }
    });
    auto run = test::run_program(worker(order));
    stop = true;
    person.join();
    auto events = test::read_events(pc, pc.state_dir());
    ASSERT_TRUE(changed);
    const Json& last = events.back();
    std::cout << "the change landed " << (last["type"] == "failed" ? "before the write passed it" : "after it") << "\n";
    if (last["type"] == "failed") {
        EXPECT_EQ(last["message"], kImageMismatch);
        EXPECT_EQ(last["undone"], true);
        EXPECT_FALSE(fs::exists(pc.dir() + kEsp + "uxa"));
    } else {
        EXPECT_EQ(last["type"], "finished") << Json(events).dump();
        EXPECT_EQ(run.exit_code, 0);
        for (const auto& f : kStartupFiles)
            EXPECT_EQ(test::read_bytes(pc.dir() + kEsp + "uxa/" + f.esp_name), big.at(f.image_path)) << f.esp_name;
    }
}

}  // namespace
}  // namespace uxa
