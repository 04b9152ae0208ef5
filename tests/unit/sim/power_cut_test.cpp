// The simulated PC's power cut: what reached the disk stays, what was only
// cached is lost or torn.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>

#include "os/files.h"
#include "os/registry.h"
#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
#include "support/sim_pc.h"
#include "util/text.h"

namespace uxa::sim {
namespace {

constexpr const char* kEspType = "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}";

// The EFI partition's root, as Windows names a volume without a letter.
std::string esp_root(const test::SimPc& pc) {
    const Json machine = pc.load();
    for (const auto& p : machine["disks"][0]["partitions"])
        if (iequals_ascii(p.value("type", ""), kEspType)) return "\\\\?\\Volume" + p["guid"].get<std::string>() + "\\";
    return "";
}

void append(const std::string& path, std::string_view bytes, bool flush) {
    if (!os::file_exists(path)) ASSERT_TRUE(os::create_empty(path).has_value());
    auto f = os::AppendFile::open(path);
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->append(bytes));
    if (flush) ASSERT_TRUE(f->flush().has_value());
}

std::optional<std::string> content(const std::string& path) {
    auto r = os::read_file(path);
    return r ? std::optional<std::string>(*r) : std::nullopt;
}

TEST(PowerCut, LosesWhatWasOnlyCached) {
    struct Case {
        const char* what;
        std::function<void(const std::string& c, const std::string& esp)> before;  // on the disk before
        std::function<void(const std::string& c, const std::string& esp)> run;
        const char* file;                  // relative to C:\ or, with on_esp, the EFI partition
        bool on_esp;
        std::optional<std::string> after;  // its bytes after the cut; nothing: gone
        bool damaged;
    };
    const auto none = [](const std::string&, const std::string&) {};
    const auto old_file = [](const std::string& c, const std::string& esp) {
        ASSERT_TRUE(os::write_file_atomic(c + "a.txt", "old").has_value());
        ASSERT_TRUE(os::write_file_atomic(esp + "a.txt", "old").has_value());
    };
    const std::vector<Case> cases = {
        {"a file written and renamed durably", old_file,
         [](auto& c, auto&) { ASSERT_TRUE(os::write_file_atomic(c + "a.txt", "new").has_value()); }, "a.txt", false,
         "new", false},
        {"bytes appended, never flushed", old_file, [](auto& c, auto&) { append(c + "a.txt", "more", false); }, "a.txt",
         false, "old", false},
        {"bytes appended and flushed", old_file, [](auto& c, auto&) { append(c + "a.txt", "more", true); }, "a.txt",
         false, "oldmore", false},
        // The classic loss: a rename reaches the disk before the bytes it puts in place.
        {"renamed over without a flush", old_file,
         [](auto& c, auto&) {
             append(c + "a.tmp", "new", false);
             ASSERT_TRUE(os::rename_over(c + "a.tmp", c + "a.txt").has_value());
         },
         "a.txt", false, "", true},
        {"flushed, then renamed over", old_file,
         [](auto& c, auto&) {
             append(c + "a.tmp", "new", true);
             ASSERT_TRUE(os::rename_over(c + "a.tmp", c + "a.txt").has_value());
         },
         "a.txt", false, "new", false},
        {"a delete alone", old_file, [](auto& c, auto&) { ASSERT_TRUE(os::delete_file(c + "a.txt").has_value()); },
         "a.txt", false, "old", false},
        // NTFS writes its log in order: a later rename written through carries the delete.
        {"a delete, then a durable write on NTFS", old_file,
         [](auto& c, auto&) {
             ASSERT_TRUE(os::delete_file(c + "a.txt").has_value());
             ASSERT_TRUE(os::write_file_atomic(c + "b.txt", "b").has_value());
         },
         "a.txt", false, std::nullopt, false},
        // FAT has no log: the delete waits for a flush of its own.
        {"a delete, then a durable write on FAT", old_file,
         [](auto&, auto& esp) {
             ASSERT_TRUE(os::delete_file(esp + "a.txt").has_value());
             ASSERT_TRUE(os::write_file_atomic(esp + "b.txt", "b").has_value());
         },
         "a.txt", true, "old", false},
        {"a delete, then the volume flushed", old_file,
         [](auto&, auto& esp) {
             ASSERT_TRUE(os::delete_file(esp + "a.txt").has_value());
             ASSERT_TRUE(os::flush_volume(esp).has_value());
         },
         "a.txt", true, std::nullopt, false},
        {"a new file never flushed", none, [](auto& c, auto&) { append(c + "n.txt", "new", false); }, "n.txt", false,
         std::nullopt, false},
    };
    for (const auto& k : cases) {
        test::SimPc pc;
        std::string c = "C:\\", esp = esp_root(pc);
        k.before(c, esp);
        everything_flushed(pc.dir());
        k.run(c, esp);
        (void)power_cut(pc.dir(), std::nullopt);
        std::string file = (k.on_esp ? esp : c) + k.file;
        EXPECT_EQ(content(file), k.after) << k.what;
        EXPECT_EQ(damaged(pc.dir(), pc.host(file)), k.damaged) << k.what;
        EXPECT_EQ(cached(pc.dir()), std::vector<std::string>{}) << k.what;
    }
}

// Registry writes wait for their hive's flush; the boot store too when taken as cached.
TEST(PowerCut, RegistryAndBootStoreWaitForAFlush) {
    struct Case {
        const char* what;
        bool flush, bcd_cached;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"a value never flushed", false, true, false},
        {"a value flushed", true, true, true},
        {"the boot store taken as on the disk", false, false, true},
    };
    for (const auto& k : cases) {
        test::SimPc pc;
        pc.edit([&](Json& p) { p["faults"]["bcd_cached"] = k.bcd_cached; });
        everything_flushed(pc.dir());
        ASSERT_TRUE(os::reg_write_string(os::RegRoot::current_user, "Software\\Uxa", "Mark", "1").has_value());
        pc.edit([](Json& p) { p["bcd"]["entries"]["{uxa}"] = Json{{"path", "\\EFI\\uxa\\shimx64.efi"}}; });
        if (k.flush) {
            ASSERT_TRUE(os::reg_flush(os::RegRoot::current_user, "Software").has_value());
            ASSERT_TRUE(os::reg_flush(os::RegRoot::local_machine, "BCD00000000").has_value());
        }
        (void)power_cut(pc.dir(), std::nullopt);
        EXPECT_EQ(os::reg_read(os::RegRoot::current_user, "Software\\Uxa", "Mark").has_value(), k.flush)
            << k.what;
        EXPECT_EQ(pc.load()["bcd"]["entries"].contains("{uxa}"), k.kept) << k.what;
    }
}

// With a seed, each cached write is kept, lost, or torn at a sector: the new
// sectors up to the tear, the old ones after it (on FAT: a short file).
TEST(PowerCut, ASeedKeepsLosesOrTearsAtASector) {
    const std::string old_bytes(1500, 'o'), new_bytes(2000, 'n');
    for (bool fat : {false, true}) {
        std::set<std::string> outcomes;
        for (std::uint64_t seed = 0; seed < 40; ++seed) {
            test::SimPc pc;
            std::string file = (fat ? esp_root(pc) : std::string("C:\\")) + "t.bin";
            ASSERT_TRUE(os::write_file_atomic(file, old_bytes).has_value());
            everything_flushed(pc.dir());
            ASSERT_TRUE(os::create_empty(file).has_value());  // made empty, then written: in place
            append(file, new_bytes, false);
            (void)power_cut(pc.dir(), seed);
            std::string now = content(file).value_or("?");
            bool torn = now != old_bytes && now != new_bytes;
            if (torn) {
                std::size_t k = now.find_first_not_of('n');
                if (k == std::string::npos) k = now.size();
                EXPECT_EQ(k % 512, 0u) << "seed " << seed;
                std::string rest = !fat && k < old_bytes.size() ? old_bytes.substr(k) : "";
                EXPECT_EQ(now, new_bytes.substr(0, k) + rest) << "seed " << seed;
            }
            EXPECT_EQ(damaged(pc.dir(), pc.host(file)), torn) << "seed " << seed;
            outcomes.insert(now == old_bytes ? "lost" : now == new_bytes ? "kept" : "torn");
        }
        EXPECT_EQ(outcomes, (std::set<std::string>{"kept", "lost", "torn"})) << (fat ? "FAT" : "NTFS");
    }
}

// FAT replaces a file in two writes: a cut between them leaves neither name.
TEST(PowerCut, AReplaceOnFatCutHalfWayLeavesNeitherName) {
    test::SimPc pc;
    std::string esp = esp_root(pc);
    ASSERT_TRUE(os::write_file_atomic(esp + "grub.cfg", "old").has_value());
    everything_flushed(pc.dir());
    // The second point of the write: after the bytes, before the new name.
    pc.edit([](Json& p) { p["faults"]["written_crash_after"] = std::uint64_t{2}; });
    pid_t child = ::fork();
    if (child == 0) {
        at_file_point(nullptr);  // this process counts its points from here
        (void)os::write_file_atomic(esp + "grub.cfg", "new");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 70);
    (void)power_cut(pc.dir(), std::nullopt);
    EXPECT_FALSE(os::file_exists(esp + "grub.cfg"));
    EXPECT_FALSE(os::file_exists(esp + "grub.cfg.tmp"));
}

}  // namespace
}  // namespace uxa::sim
