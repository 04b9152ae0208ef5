#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/drives.h"
#include "os/files.h"
#include "os/launch.h"
#include "os/sim/pc.h"
#include "support/sim_pc.h"

namespace uxa::sim {
namespace {

TEST(SimPaths, WindowsPathsMapOntoThePcIgnoringCase) {
    test::SimPc pc;
    pc.put_file("C:\\Users\\Ana\\Documents\\Report.txt", "x");
    std::string base = pc.dir();
    // The result takes the spelling of the file that exists on disk, not the spelling of the
    // query.
    EXPECT_EQ(host_path("c:\\users\\ANA\\documents\\report.TXT"), base + "/drives/C/Users/Ana/Documents/Report.txt");
    // "New" does not exist, so it and everything after it keep the caller's spelling; forward
    // slashes are accepted as separators.
    EXPECT_EQ(host_path("C:/Users/Ana/New/file"), base + "/drives/C/Users/Ana/New/file");
    EXPECT_EQ(host_path("\\\\?\\C:\\Windows"), base + "/drives/C/Windows");
    // A volume GUID path goes under volumes/, with the braces dropped and the GUID lowercased:
    // "Volume{ABC-1}" becomes "abc-1".
    EXPECT_EQ(host_path("\\\\?\\Volume{ABC-1}\\EFI\\uxa"), base + "/volumes/abc-1/EFI/uxa");
    // A path that is already a host path comes back unchanged.
    EXPECT_EQ(host_path("/tmp/shots"), "/tmp/shots");
    EXPECT_EQ(os::read_file("C:\\USERS\\ana\\Documents\\report.txt"), "x");
}

// Four forked children each apply 25 read-modify-write increments. If no update is lost, the
// counter ends at 4 * 25 = 100. A child exits 1 when any update fails, so the parent catches that
// through the exit status.
TEST(SimPc, ConcurrentChangesFromManyProcessesAreNeverLost) {
    test::SimPc pc;
    std::vector<pid_t> children;
    for (int c = 0; c < 4; ++c) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < 25; ++i)
                if (!update_pc(pc.dir(), [](Json& j) -> std::expected<void, std::string> {
                        // value() with a default treats the missing counter as 0 on the very first
                        // change.
                        j["counter"] = j.value("counter", 0) + 1;
                        return {};
                    }))
                    ::_exit(1);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(pc.load()["counter"], 100);
}

// The callback edits the document and then returns an error. The error text reaches the caller
// unchanged, and the half-made edit is not written.
TEST(SimPc, AFailedChangeWritesNothing) {
    test::SimPc pc;
    auto before = pc.load();
    auto r = update_pc(pc.dir(), [](Json& j) -> std::expected<void, std::string> {
        j["half"] = true;
        return std::unexpected(std::string("The disk is full."));
    });
    EXPECT_EQ(r.error(), "The disk is full.");
    EXPECT_EQ(pc.load(), before);
}

TEST(SimPc, ACrashPointKillsTheProcessRightAfterTheNthChange) {
    test::SimPc pc;
    // changes counts the writes made to pc.json.
    std::uint64_t start = pc.load()["changes"];
    pc.edit([&](Json& j) { j["faults"]["crash_after"] = start + 3; });  // this edit is change start+1
    pid_t pid = ::fork();
    if (pid == 0) {
        for (int i = 0; i < 5; ++i)
            (void)update_pc(pc.dir(), [&](Json& j) -> std::expected<void, std::string> {
                j["steps"].push_back(i);
                return {};
            });
        ::_exit(0);
    }
    int status;
    ::waitpid(pid, &status, 0);
    // The child never reaches _exit(0): the crash point ends it with status 70. The edit above is
    // change start+1, so the child's first two updates are changes start+2 and start+3, and the
    // process dies right after the second of them is written.
    EXPECT_EQ(WEXITSTATUS(status), 70);
    EXPECT_EQ(pc.load()["steps"], Json::array({0, 1})) << "the change that hit the crash point is on disk";
}

// fault() looks up faults.fail[operation] and yields its message. A missing key, or a document
// with no faults at all, yields nothing.
TEST(SimPc, FaultsNameOperations) {
    Json pc = {{"faults", {{"fail", {{"ps:resize", "Size not supported."}}}}}};
    EXPECT_EQ(fault(pc, "ps:resize"), "Size not supported.");
    EXPECT_FALSE(fault(pc, "ps:other"));
    EXPECT_FALSE(fault(Json::object(), "ps:resize"));
}

// Exit code 2 marks a bad argument, such as an unknown preset or an empty folder name. Exit code 1
// marks a refused action, such as making a PC that already exists or showing one that is missing.
TEST(UxaSim, RefusesUnknownPresetsAndExistingPcs) {
    std::string dir = test::make_temp_dir();
    EXPECT_EQ(test::run_program({"new", dir + "/a", "--preset", "no-such"}, test::sim_binary()).exit_code, 2);
    EXPECT_EQ(test::run_program({"new", dir + "/b"}, test::sim_binary()).exit_code, 0);
    EXPECT_EQ(test::run_program({"new", dir + "/b"}, test::sim_binary()).exit_code, 1);
    auto show = test::run_program({"show", dir + "/b"}, test::sim_binary());
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_NE(show.out.find("disk 0"), std::string::npos) << show.out;
    EXPECT_EQ(test::run_program({"show", dir + "/missing"}, test::sim_binary()).exit_code, 1);
    // An empty folder name is refused, never taken for the host's root.
    for (const char* command : {"new", "show", "restart"})
        EXPECT_EQ(test::run_program({command, ""}, test::sim_binary()).exit_code, 2) << command;
    EXPECT_EQ(test::run_program({"run", "", "--", "/bin/true"}, test::sim_binary()).exit_code, 2);
    test::remove_tree(dir);
}

TEST(UxaSim, ADamagedPcJsonIsDescribedOrRefusedNeverACrash) {
    test::SimPc pc;
    std::string file = pc.dir() + "/pc.json";
    auto whole = *os::read_file(file);
    struct Case {
        std::string text;
        int show_exit;  // 1: refused with a sentence
    } cases[] = {
        {whole.substr(0, whole.size() / 2), 1},
        {"[]", 1},
        {"42", 1},
        {R"({"firmware":"x","memory":-1,"boot":[],"changes":"many"})", 0},
        {R"({"disks":5,"environment":5,"faults":"x"})", 0},
        {R"({"disks":[7,{"number":"0","partitions":[{"letter":5,"label":[],"size":1.5}]}],"environment":[1]})", 0},
        {R"({"faults":{"fail":[],"crash_after":2}})", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(os::write_file_atomic(file, c.text));
        auto shown = test::run_program({"show", pc.dir()}, test::sim_binary());
        EXPECT_EQ(shown.exit_code, c.show_exit) << c.text << "\n" << shown.err;
        if (c.show_exit) EXPECT_NE(shown.err.find("pc.json is not valid"), std::string::npos) << shown.err;
        auto ran = test::run_program({"run", pc.dir(), "--", "/bin/true"}, test::sim_binary());
        EXPECT_EQ(ran.exit_code, c.show_exit) << c.text << "\n" << ran.err;
    }
}

// Each damage gives boot or disks the wrong type. restart must then exit 1 with the sentence and
// leave pc.json byte for byte as it was written.
TEST(UxaSim, AChangeThatMeetsAMemberOfTheWrongTypeIsRefusedAndWritesNothing) {
    test::SimPc pc;
    std::string file = pc.dir() + "/pc.json";
    for (const char* damage : {R"({"boot":5})", R"({"boot":{"count":"x"}})", R"({"disks":5})", R"({"disks":[{"partitions":7}]})"}) {
        Json machine = pc.load();
        machine.update(Json::parse(damage));
        ASSERT_TRUE(os::write_file_atomic(file, machine.dump()));
        auto restarted = test::run_program({"restart", pc.dir()}, test::sim_binary());
        EXPECT_EQ(restarted.exit_code, 1) << damage << "\n" << restarted.err;
        EXPECT_NE(restarted.err.find("pc.json is not valid"), std::string::npos) << restarted.err;
        EXPECT_EQ(*os::read_file(file), machine.dump()) << damage;
    }
    // A change count of the wrong type starts again from nothing.
    Json machine = pc.load();
    machine["changes"] = "many";
    ASSERT_TRUE(os::write_file_atomic(file, machine.dump()));
    // A change that edits nothing still counts. A changes value that is not a number is read as 0,
    // so the count becomes 1.
    ASSERT_TRUE(update_pc(pc.dir(), [](Json&) -> std::expected<void, std::string> { return {}; }));
    EXPECT_EQ(pc.load()["changes"], 1);
}

// logical_drives() sets bit n for drive letter 'A'+n: D is 1u << 3, and C, on the PC as made, is
// 1u << 2. In the third case the partitions 3 and {"letter":5} are skipped, so only D remains. In
// the fourth case the string "yes" is not a flag, so the PC keeps its single C drive and runas
// still starts the process.
TEST(SimSeam, MembersOfTheWrongTypeReadAsAbsentInTheProgram) {
    test::SimPc pc;
    struct Case {
        const char* damage;
        std::uint32_t drives;
    } cases[] = {
        {R"({"disks":5})", 0},
        {R"({"disks":[7,{"partitions":"x"}]})", 0},
        {R"({"disks":[{"partitions":[3,{"letter":5},{"letter":"D"}]}]})", 1u << 3},
        {R"({"faults":{"elevation_refused":"yes"}})", 1u << 2},
    };
    Json machine = pc.load();
    for (const auto& c : cases) {
        Json damaged = machine;
        damaged.update(Json::parse(c.damage));
        ASSERT_TRUE(os::write_file_atomic(pc.dir() + "/pc.json", damaged.dump()));
        EXPECT_EQ(os::logical_drives(), c.drives) << c.damage;
        // The loop polls every 10 ms until the process has an exit code, so it has ended before
        // the next case rewrites pc.json.
        auto run = os::shell_execute("/bin/true", "runas", "");
        EXPECT_TRUE(run) << c.damage;
        while (run && !os::process_exit_code(*run)) ::usleep(10000);
    }
}

}  // namespace
}  // namespace uxa::sim
