// How long a worker event takes to reach the page: lines appended to
// worker.jsonl while a run is under way, timed until the relay posts them.
// Goal: within 250 ms. Usage: bench_event_latency [events]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "ipc/events.h"
#include "os/files.h"
#include "window/backend.h"

using namespace std::chrono;
using namespace uxa;

int main(int argc, char** argv) {
    // With the default of 40 events, the script sleeps 40/10+3 = 7 seconds; the gaps between
    // events add up to about 3.3 seconds, so the run is still under way while every event is
    // appended.
    int count = argc > 1 ? std::atoi(argv[1]) : 40;
    char tmpl[] = "/tmp/uxa-latency-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string exe = dir + "/run.sh";
    std::ofstream(exe) << "#!/bin/sh\nsleep " << (count / 10 + 3) << "\n";
    std::system(("chmod +x " + exe).c_str());

    std::mutex m;
    std::condition_variable cv;
    std::vector<double> latencies;
    // Indexed by the event's "n" field: post reads written[n] on the relay's thread, so both sides
    // touch it only under m.
    std::vector<steady_clock::time_point> written(count);

    Services services;
    services.own_executable = [&] { return exe; };
    SetupContext ctx;
    ctx.shared = std::make_shared<SharedState>();
    ctx.options = std::make_shared<const WindowOptions>();
    ctx.services = std::make_shared<const Services>(services);
    ctx.state_dir = dir;
    ctx.spawn = [](std::function<void()> f) { std::thread(std::move(f)).detach(); };
    ctx.sleep = [](milliseconds d) { std::this_thread::sleep_for(d); };
    // Only "worker" messages whose event carries a non-negative "n" count. The latency of each is
    // the time from its write to this post.
    ctx.post = [&](const Json& message) {
        if (message.value("type", "") != "worker") return;
        int i = message["event"].value("n", -1);
        if (i < 0) return;
        std::lock_guard lock(m);
        latencies.push_back(duration<double, std::milli>(steady_clock::now() - written[i]).count());
        cv.notify_all();
    };

    Plan order;
    order.state_dir = dir;
    order.dry_run = true;  // the verb "open": no elevation to ask for
    launch_run(ctx, order, RunKind::startup, "uxa");
    auto events = os::AppendFile::open(ipc::events_path(dir));
    for (int i = 0; i < count; ++i) {
        // Gaps run from 37 to 127 ms: i=1 gives 37+53=90 ms and i=2 gives 37+(106 mod 91)=52 ms.
        std::this_thread::sleep_for(milliseconds(37 + (i * 53) % 91));  // out of step with the relay's pass
        {
            // The time is stored before the append, so a relay that posts at once still finds it
            // set.
            std::lock_guard lock(m);
            written[i] = steady_clock::now();
        }
        events->append("{\"n\":" + std::to_string(i) + ",\"type\":\"progress\"}\n");
    }
    std::unique_lock lock(m);
    // Waits at most 5 seconds; if some events never arrive, the report shows fewer relayed than
    // written.
    cv.wait_for(lock, seconds(5), [&] { return static_cast<int>(latencies.size()) == count; });
    // Sorting puts the median in the middle slot and the maximum at the back.
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies) sum += l;
    std::printf("events relayed: %zu of %d\nlatency ms: mean %.1f, median %.1f, max %.1f (goal: 250)\n", latencies.size(),
                count, sum / latencies.size(), latencies[latencies.size() / 2], latencies.back());
    return 0;
}
