/*
 * Test helpers. They find the program binaries, make and remove temporary folders, and run a
 * program with its output captured in files. SimPc asks the sim tool to create a simulated PC in a
 * fresh temporary folder. It then sets UXA_SIM and each variable of the PC's "environment" object
 * in this process, so programs spawned later by run_program inherit them. It reads and changes the
 * PC's JSON through sim::load_pc and sim::update_pc. It reads back what was sent from the
 * pc.sent.jsonl file in the PC folder.
 */
#include "support/sim_pc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "os/sim/pc.h"

// posix_spawnp is handed this process's environment, so a spawned program sees whatever SimPc has
// set with setenv.
extern char** environ;

namespace uxa::test {

namespace fs = std::filesystem;

namespace {
// Without ctest's environment, the programs lie beside the test executable.
std::string beside_me(const char* name) {
    // /proc/self/exe resolves to the running test executable, so the programs are looked for in
    // the folder that holds it.
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}
}  // namespace

// A set environment variable wins over the fallback; source_dir falls back to the current
// directory.
std::string setup_binary() { return std::getenv("UXA_SETUP") ? std::getenv("UXA_SETUP") : beside_me("uxa-setup"); }
std::string sim_binary() { return std::getenv("UXA_SIM_TOOL") ? std::getenv("UXA_SIM_TOOL") : beside_me("uxa-sim"); }
std::string source_dir() { return std::getenv("UXA_SOURCE") ? std::getenv("UXA_SOURCE") : "."; }

std::string make_temp_dir() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed and then returned.
    std::string tmpl = (fs::temp_directory_path() / "uxa-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

void remove_tree(const std::string& path) {
    // The error_code overload keeps a missing or unremovable tree from throwing.
    std::error_code ec;
    fs::remove_all(path, ec);
}

namespace {
// Holds the child's pid only while run_program waits on it, so another thread can read it through
// running_program.
std::atomic<int> g_running{0};
}  // namespace

int running_program() { return g_running; }

RunResult run_program(const std::vector<std::string>& args, const std::string& program) {
    std::string prog = program.empty() ? setup_binary() : program;
    std::vector<std::string> all = {prog};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The char pointers point into all, which must stay alive until posix_spawnp has returned.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string dir = make_temp_dir(), out = dir + "/out", err = dir + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin reads from /dev/null, and stdout and stderr go to files in a fresh folder, so a child
    // that writes a lot never blocks on a full pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    RunResult r;
    if (::posix_spawnp(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        g_running = pid;
        ::waitpid(pid, &status, 0);
        g_running = 0;
        // A normal exit gives its status; a signal gives 128 plus its number, e.g. SIGKILL (9)
        // gives 137. If the spawn fails, exit_code keeps the default -1.
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // A file that was never created reads back as an empty string.
    auto slurp = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    r.out = slurp(out);
    r.err = slurp(err);
    remove_tree(dir);
    return r;
}

SimPc::SimPc(const std::string& preset) {
    // The PC goes in a pc subfolder of a new temporary folder, and the destructor removes that
    // whole parent.
    dir_ = make_temp_dir() + "/pc";
    auto r = run_program({"new", dir_, "--preset", preset}, sim_binary());
    if (r.exit_code != 0) throw std::runtime_error("uxa-sim new failed: " + r.err);
    ::setenv("UXA_SIM", dir_.c_str(), 1);
    Json pc = load();
    // Each entry of the PC's environment object overwrites the same-named variable of this
    // process.
    for (auto it = pc["environment"].begin(); it != pc["environment"].end(); ++it)
        ::setenv(it.key().c_str(), it->get<std::string>().c_str(), 1);
}

// Only UXA_SIM is unset; the variables copied from the PC's environment stay set.
SimPc::~SimPc() {
    ::unsetenv("UXA_SIM");
    remove_tree(fs::path(dir_).parent_path().string());
}

Json SimPc::load() const {
    auto pc = sim::load_pc(dir_);
    if (!pc) throw std::runtime_error(pc.error());
    return *pc;
}

void SimPc::edit(const std::function<void(Json&)>& change) const {
    // The caller's change cannot report failure, so the adapter always returns success; only
    // update_pc's own error becomes an exception.
    auto r = sim::update_pc(dir_, [&](Json& pc) -> std::expected<void, std::string> {
        change(pc);
        return {};
    });
    if (!r) throw std::runtime_error(r.error());
}

std::string SimPc::host(std::string_view windows_path) const { return sim::host_path(windows_path); }

void SimPc::put_file(std::string_view windows_path, std::string_view bytes) const {
    std::string h = host(windows_path);
    fs::create_directories(fs::path(h).parent_path());
    // Creates the file or truncates an existing one.
    std::ofstream(h, std::ios::binary) << bytes;
}

void SimPc::empty_folder(std::string_view windows_path) const {
    std::string h = host(windows_path);
    // Removing and then recreating leaves an empty folder, whether or not it existed before.
    fs::remove_all(h);
    fs::create_directories(h);
}

std::string SimPc::state_dir() const {
    // The result is a Windows path built from this process's LOCALAPPDATA, which the constructor
    // copied from the PC; its host folder is created first.
    std::string d = std::string(std::getenv("LOCALAPPDATA")) + "\\Uxa\\Setup";
    fs::create_directories(host(d));
    return d;
}

std::vector<Json> SimPc::sent() const {
    std::ifstream f(dir_ + "/pc.sent.jsonl");
    std::vector<Json> out;
    // Reads one JSON value per line; a line that doesn't parse is skipped, and a missing file
    // gives an empty list.
    for (std::string line; std::getline(f, line);)
        if (auto v = parse_json(line)) out.push_back(*v);
    return out;
}

std::vector<std::string> SimPc::scripts_sent() const {
    std::vector<std::string> out;
    for (const auto& s : sent())
        if (s.contains("script")) out.push_back(s["script"].is_string() ? s["script"].get<std::string>() : "?");
    return out;
}

}  // namespace uxa::test
