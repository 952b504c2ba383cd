// Capturing a real Chromium window, cold and warm: how soon after the browser's window
// is focused a capture records its selected tab, and how many warm captures finish
// within budget.
//
// Each run starts Chromium on a fresh profile with three pages. The runs take turns
// between this tree's capture and the capture as of an earlier commit
// (bench/capture_before.h) when that one is built. The run's clock starts when its
// window maps and is activated (the moment a shell extension reports the focus);
// from then on the window is captured under the title the window manager shows, every
// 160 ms as the extension ticks, and held back as the visit memory holds it back: after
// three captures in a row without a tab under one title, none for 8 s unless the title
// changes. Reported per run: the time from focus to the first capture that recorded the
// tab, and each capture before it as its time, calls and outcome (no window of that
// name on the bus, a window without a tab, or the tab). After the cold part, `warm`
// captures of the settled window are timed, each beside one by the earlier capture, in
// alternating order.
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
#include "bench/capture_before.h"
#include "desktop/atspi_internal.h"
#include "tests/desktop/browser_window.h"
#include "tests/desktop/chromium_pages.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

using namespace velto::test;
using velto::bench::methodCalls;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto sampleInterval = std::chrono::milliseconds(160);
// What the visit memory does after captures without a tab.
constexpr int missLimit = 3;
constexpr auto missBackoff = std::chrono::seconds(8);
constexpr double budgetMs = CaptureLimits::budget / 1000.0;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Sample {
    double ms;
    long calls;
    char outcome;  // 'T' the tab, 'w' a window without a tab, '-' no window of that name
};

Sample sample(pid_t pid, const std::string& title, const velto::bench::CaptureCode& code) {
    long before = methodCalls;
    auto start = Clock::now();
    VeltoCapture* capture = code.capture(pid, title.c_str());
    double ms = msSince(start);
    long calls = methodCalls - before;
    bool tab = capture && capture->selectionCount == 1 && capture->selections[0].kind == selectedPageTab;
    if (capture) code.discard(capture);
    return {ms, calls, tab ? 'T' : capture ? 'w' : '-'};
}

// What one capture code did over all runs: the cold part of the runs it captured in,
// and the warm captures of every run.
struct Measured {
    velto::bench::CaptureCode code;
    int runs = 0;
    int firstSampleHits = 0;
    int heldBack = 0;
    std::vector<double> firstTabMs;
    int within = 0;
    int total = 0;
    std::vector<double> ms;
    std::vector<double> calls;
};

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
    XClient client;
    std::vector<Measured> codes{{velto::bench::captureNow(), 0, 0, 0, {}, 0, 0, {}, {}}};
    if (auto before = velto::bench::captureBefore()) codes.push_back({*before, 0, 0, 0, {}, 0, 0, {}, {}});
    for (int run = 0; run < runs; ++run) {
        ChildProcess browser(chromiumCommand(session.directory() + "/profile-" + std::to_string(run),
                                             {firstPage, secondPage, thirdPage}),
                             {"ACCESSIBILITY_ENABLED=1"}, false, false);
        std::optional<uint32_t> window;
        if (!waitUntil([&] { return (window = managedWindowOf(client, browser.pid())).has_value(); },
                       std::chrono::seconds(60))) {
            std::printf("run %d: the window never mapped\n", run);
            continue;
        }
        // The runs take turns at the cold part.
        Measured& cold = codes[run % codes.size()];
        ++cold.runs;
        auto focus = Clock::now();
        activateAndWait(client, *window);
        std::printf("run %d (%s): activated after %.0f ms; samples", run, cold.code.name.c_str(), msSince(focus));
        int samples = 0, misses = 0;
        bool found = false;
        std::string title;
        auto next = Clock::now();
        while (!found && Clock::now() - focus < std::chrono::seconds(30)) {
            std::string now = windowTitle(client, *window);
            if (now != title) {
                std::printf(" [%.0fms \"%s\"]", msSince(focus), now.c_str());
                title = now;
                misses = 0;
                next = Clock::now();
            }
            if (Clock::now() < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            auto tick = Clock::now();
            Sample s = sample(browser.pid(), title, cold.code);
            ++samples;
            std::printf(" %.0f:%.0fms/%ld%c", std::chrono::duration<double, std::milli>(tick - focus).count(), s.ms,
                        s.calls, s.outcome);
            next = tick + sampleInterval;
            if (s.outcome == 'T') {
                found = true;
                if (samples == 1) ++cold.firstSampleHits;
                cold.firstTabMs.push_back(msSince(focus));
            } else if (++misses >= missLimit) {
                std::printf(" (held back)");
                ++cold.heldBack;
                next = tick + missBackoff;
            }
            // The next sample starts once this one is over and its interval has passed.
            std::this_thread::sleep_until(std::max(next, Clock::now()));
        }
        std::printf("\n");
        if (!found) continue;
        for (int i = 0; i < warm; ++i) {
            auto tick = Clock::now();
            for (size_t k = 0; k < codes.size(); ++k) {
                Measured& code = codes[(i + k) % codes.size()];
                Sample s = sample(browser.pid(), windowTitle(client, *window), code.code);
                if (s.outcome == 'T' && s.ms <= budgetMs) ++code.within;
                ++code.total;
                code.ms.push_back(s.ms);
                code.calls.push_back(double(s.calls));
            }
            std::this_thread::sleep_until(tick + sampleInterval);
        }
        velto::bench::tally = true;
        sample(browser.pid(), windowTitle(client, *window), codes[0].code);
        velto::bench::tally = false;
        std::printf("run %d: calls of one warm capture (and its window lookup) by method:", run);
        for (const auto& [method, calls] : velto::bench::callsByMethod) std::printf(" %s=%ld", method.c_str(), calls);
        std::printf("\n");
        velto::bench::callsByMethod.clear();
        std::printf("run %d: first tab %.0f ms after the focus, after %d samples\n", run, cold.firstTabMs.back(),
                    samples);
    }
    for (const Measured& code : codes) {
        std::printf(
            "cold, %s: first sample recorded the tab in %d/%d runs, held back by three misses %d times; first "
            "tab median %.0f ms after the focus\n",
            code.code.name.c_str(), code.firstSampleHits, code.runs, code.heldBack, median(code.firstTabMs));
        std::printf("warm, %s: %d/%d within budget, median %.1f ms, median %.0f calls per capture\n",
                    code.code.name.c_str(), code.within, code.total, median(code.ms), median(code.calls));
    }
    if (codes.size() > 1) std::printf("warm median now / before %.2f\n", median(codes[0].ms) / median(codes[1].ms));
    return 0;
}
