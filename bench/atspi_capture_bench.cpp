// Time and bus traffic of capturing the fixture's main window: a document tab list, a
// notebook, a split view with a list and a text view, and an entry.
// Reports the median and 95th percentile of velto_capture and the method calls one
// capture makes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bus_calls.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

using namespace velto::test;
using velto::bench::callsByMethod;
using velto::bench::methodCalls;
using velto::bench::tally;

namespace {

// Members are destroyed in reverse order, so the fixture application goes away before the desktop
// session it runs in. Keep `session` declared first.
struct Bench {
    DesktopSession session;
    std::unique_ptr<FixtureApp> app;

    Bench() {
        auto dir = std::filesystem::path(session.directory()) / "bench";
        std::filesystem::create_directories(dir);
        std::vector<std::string> arguments{"--documents"};
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
            // The temporary stream closes at the end of the statement, so each document is
            // complete on disk before the fixture is started with its path.
            std::ofstream(dir / name) << name;
            arguments.push_back((dir / name).string());
        }
        app = std::make_unique<FixtureApp>(arguments);
        for (const char* line :
             {"select-row 12", "scroll list 100", "scroll text 400", "focus entry", "select entry 2 8"})
            app->command(line);
    }
};

// Benchmark functions receive only their state, so they reach the set-up through this pointer. It
// is valid only while `setUp` in main is alive.
Bench* bench = nullptr;

void CaptureMainWindow(benchmark::State& state) {
    std::vector<double> times;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        VeltoCapture* capture = velto_capture(bench->app->pid(), bench->app->title().c_str());
        // The sample is taken before the null check and the discard, so these figures leave out
        // freeing the capture, while the library's own time per iteration includes it.
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!capture) {
            state.SkipWithError("the capture found nothing");
            return;
        }
        velto_discard(capture);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    // With 200 samples the median is index 100 and this is index 200 * 95 / 100 = 190 of the
    // sorted times.
    state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

void BusCallsPerCapture(benchmark::State& state) {
    long before = methodCalls;
    int captures = 0;
    for (auto _ : state) {
        VeltoCapture* capture = velto_capture(bench->app->pid(), bench->app->title().c_str());
        if (capture) velto_discard(capture);
        ++captures;
    }
    // The counter covers the whole process, so only the difference counts. Captures that return
    // null are divided by too: 900 calls over 20 iterations report 45.
    state.counters["bus_calls"] = double(methodCalls - before) / captures;
}

// One capture's calls by method, printed after the benchmarks.
void printCallsByMethod() {
    tally = true;
    VeltoCapture* capture = velto_capture(bench->app->pid(), bench->app->title().c_str());
    tally = false;
    if (capture) velto_discard(capture);
    std::printf("calls of one capture by method:");
    for (const auto& [method, calls] : callsByMethod) std::printf(" %s=%ld", method.c_str(), calls);
    std::printf("\n");
}

// The fixed count gives the percentiles 200 samples from a single run.
BENCHMARK(CaptureMainWindow)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BusCallsPerCapture)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench setUp;
    bench = &setUp;
    benchmark::RunSpecifiedBenchmarks();
    // Runs while `bench` is still set, since it captures the same window once more.
    printCallsByMethod();
    benchmark::Shutdown();
    bench = nullptr;
    return 0;
}
