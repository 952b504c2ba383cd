// Capturing a real Chromium window, cold and warm: how soon after the browser starts a
// capture records its selected tab, and how many warm captures finish within budget.
//
// Each run starts Chromium on a fresh profile with two pages. The run's clock starts
// when its window first shows on the accessibility bus (the moment a window manager
// would focus it); from then on the window is captured every 160 ms, as the extension
// samples a focused window. Reported per run: the time to the first capture that
// recorded the tab, how many captures came before it, and each capture's time and
// calls. After the cold part, `warm` captures of the settled window are timed.
// Arguments: [runs (5)] [warm captures per run (100)].

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bus_calls.h"
#include "desktop/atspi_internal.h"
#include "tests/desktop/chromium_pages.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

using namespace velto::test;
using velto::bench::methodCalls;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto sampleInterval = std::chrono::milliseconds(160);
constexpr double budgetMs = CaptureLimits::budget / 1000.0;

// The browser's window as the bus names it now, empty when it has none.
std::string browserWindow(pid_t pid) {
    for (const std::string& name : accessibleWindows(pid))
        if (name.find(" - Chromium") != std::string::npos) return name;
    return {};
}

struct Sample {
    double ms;
    long calls;
    bool tab;  // the capture recorded the selected tab
};

Sample sample(pid_t pid, const std::string& title) {
    long before = methodCalls;
    auto start = Clock::now();
    CaptureHandle capture = captureWindow(pid, title);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    bool tab = capture && capture->selectionCount == 1 && capture->selections[0].kind == selectedPageTab;
    return {ms, methodCalls - before, tab};
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    int warm = argc > 2 ? std::atoi(argv[2]) : 100;
    DesktopSession session;
    int firstSampleHits = 0, warmWithin = 0, warmTotal = 0;
    std::vector<double> firstTabMs, warmMs, warmCalls;
    for (int run = 0; run < runs; ++run) {
        ChildProcess browser(chromiumCommand(session.directory() + "/profile-" + std::to_string(run)),
                             {"ACCESSIBILITY_ENABLED=1"}, false, false);
        if (!waitUntil([&] { return !browserWindow(browser.pid()).empty(); }, std::chrono::seconds(60))) {
            std::printf("run %d: the window never showed\n", run);
            continue;
        }
        auto focus = Clock::now();
        std::printf("run %d: samples", run);
        int samples = 0;
        bool found = false;
        while (!found && Clock::now() - focus < std::chrono::seconds(20)) {
            auto tick = Clock::now();
            Sample s = sample(browser.pid(), browserWindow(browser.pid()));
            ++samples;
            std::printf(" %.0fms/%ld%s", s.ms, s.calls, s.tab ? "/tab" : "");
            if (s.tab) {
                found = true;
                if (samples == 1) ++firstSampleHits;
                firstTabMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - focus).count());
            }
            std::this_thread::sleep_until(tick + sampleInterval);
        }
        std::printf("\n");
        if (!found) continue;
        int within = 0;
        std::vector<double> times;
        for (int i = 0; i < warm; ++i) {
            auto tick = Clock::now();
            Sample s = sample(browser.pid(), browserWindow(browser.pid()));
            if (s.tab && s.ms <= budgetMs) ++within;
            times.push_back(s.ms);
            warmCalls.push_back(double(s.calls));
            std::this_thread::sleep_until(tick + sampleInterval);
        }
        velto::bench::tally = true;
        sample(browser.pid(), browserWindow(browser.pid()));
        velto::bench::tally = false;
        std::printf("run %d: calls of one warm capture (and its window lookup) by method:", run);
        for (const auto& [method, calls] : velto::bench::callsByMethod) std::printf(" %s=%ld", method.c_str(), calls);
        std::printf("\n");
        velto::bench::callsByMethod.clear();
        warmWithin += within;
        warmTotal += warm;
        warmMs.insert(warmMs.end(), times.begin(), times.end());
        std::sort(times.begin(), times.end());
        std::printf(
            "run %d: first tab %.0f ms after the window showed, after %d samples; warm %d/%d within budget, "
            "median %.1f ms, max %.1f ms\n",
            run, firstTabMs.back(), samples, within, warm, median(times), times.empty() ? 0 : times.back());
    }
    std::printf(
        "summary: first sample recorded the tab in %d/%d runs; first tab median %.0f ms; warm %d/%d within "
        "budget, median %.1f ms, median %.0f calls per capture\n",
        firstSampleHits, runs, median(firstTabMs), warmWithin, warmTotal, median(warmMs), median(warmCalls));
    return 0;
}
