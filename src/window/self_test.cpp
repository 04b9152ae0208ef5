// The self-test's script: the steps a person takes, with a picture after each.
// It only asks the main thread to run page scripts and take pictures, and reads
// whether a run is under way; everything else happens as it would for a person.
#include "window/self_test.h"

#include <chrono>

#include "os/files.h"

namespace uxa {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A fixed sample password of eight lower-case letters: a practice run hashes it and changes nothing.
constexpr const char* kAccountScript =
    "go('account');"
    "$('password').value = 'lanterns'; $('confirm').value = 'lanterns';"
    "validateAccount();";

struct Driver {
    SetupContext ctx;
    std::string dir;

    void picture(const char* name, milliseconds after) const {
        ctx.sleep(after);
        ctx.ui(os::ui::Snapshot{"", os::join_path(dir, std::string(name) + ".png")});
    }

    void run(const std::string& script, milliseconds pause = 300ms) const {
        if (pause.count() > 0) ctx.sleep(pause);
        ctx.ui(os::ui::Snapshot{script, std::nullopt});
    }

    bool running() const {
        return ctx.with_state([](const SetupState& s) { return s.worker_process.has_value(); });
    }

    // Waits for a run to begin (up to 20 s), then for it to end (up to `most`).
    void wait_for_run(milliseconds most) const {
        for (auto waited = 0ms; !running() && waited < 20s; waited += 100ms) ctx.sleep(100ms);
        for (auto waited = 0ms; running() && waited < most; waited += 200ms) ctx.sleep(200ms);
    }

    void steps() const {
        picture("welcome", 1500ms);
        ctx.sleep(4s);
        run("go('pc')", 0ms);
        picture("pc", 700ms);
        run("go('stuff')");
        picture("stuff", 6s);
        run("refresh(true)");
        picture("stuff-refreshed", 7s);
        run("flow().includes('browser') && go('browser')");
        picture("browser", 900ms);
        run("flow().includes('browser') && !$('browser-next').disabled && $('browser-next').click()");
        run("go('space')");
        picture("space", 1200ms);
        run(kAccountScript);
        picture("account", 900ms);
        run("go('install')");
        picture("install", 1500ms);
        run("practiceInstall()");
        picture("work", 2200ms);
        wait_for_run(120s);
        picture("done", 1200ms);
        run("showAfter({ kind: 'not_installed', how: 'straight_back' })", 600ms);
        picture("after-straight-back", 800ms);
        run("$('after-go').disabled || $('after-go').click()");
        wait_for_run(60s);
        picture("try-again", 1200ms);
        run("showAfter({ kind: 'installed' })", 600ms);
        picture("after-installed", 800ms);
        run("state.firstPick = 'uxa'; renderAfter(); $('after-go').click()");
        wait_for_run(30s);
        picture("starts-first", 1200ms);
        ctx.sleep(5s);
        run("send('window.close')");
    }
};

}  // namespace

void start_self_test(const SetupContext& ctx, const std::string& dir) {
    Driver driver{ctx, dir};
    ctx.spawn([driver] { driver.steps(); });
}

}  // namespace uxa
