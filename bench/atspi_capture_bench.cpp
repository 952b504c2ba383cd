// Time and bus traffic of capturing the fixture's main window (a document tab list, a
// notebook, a split view with a list and a text view, and an entry), alone on the bus
// and with ten other accessible applications beside it; each capture of this tree is
// timed beside the capture as of an earlier commit (built from the repository's history
// and loaded next to it), in alternating order, in the same desktop session.
// Prints, per setting and capture: the bus calls of one capture, the median and 95th
// percentile of its time, and the ratio of the medians.
//
// Usage: atspi_capture_bench [captures per setting, default 200]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bus_calls.h"
#include "bench/capture_before.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

using namespace velto::test;
using velto::bench::methodCalls;

namespace {

constexpr int otherApplications = 10;

struct Capture : velto::bench::CaptureCode {
    std::vector<double> times;  // ms
    std::vector<long> calls;
};

double percentile(std::vector<double> values, int percent) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

// One capture, timed and counted; false when it found nothing.
bool measure(Capture& capture, const FixtureApp& app) {
    const long before = methodCalls;
    const auto start = std::chrono::steady_clock::now();
    VeltoCapture* result = capture.capture(app.pid(), app.title().c_str());
    capture.times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    capture.calls.push_back(methodCalls - before);
    if (!result) return false;
    capture.discard(result);
    return true;
}

bool run(std::vector<Capture>& captures, const FixtureApp& app, int rounds, const char* setting) {
    for (Capture& capture : captures) {
        capture.times.clear();
        capture.calls.clear();
        // The first capture meets the applications it has not seen yet.
        if (!measure(capture, app)) return false;
        capture.times.clear();
        capture.calls.clear();
    }
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < captures.size(); ++i)
            if (!measure(captures[(round + i) % captures.size()], app)) return false;
    for (const Capture& capture : captures) {
        std::vector<double> calls(capture.calls.begin(), capture.calls.end());
        std::printf("%-28s %-10s calls %4.0f  median %6.2f ms  p95 %6.2f ms\n", setting, capture.name.c_str(),
                    percentile(calls, 50), percentile(capture.times, 50), percentile(capture.times, 95));
    }
    for (Capture& capture : captures) {
        // One more capture's calls by method.
        velto::bench::callsByMethod.clear();
        velto::bench::tally = true;
        measure(capture, app);
        velto::bench::tally = false;
        std::printf("%-28s %-10s by method:", setting, capture.name.c_str());
        for (const auto& [method, calls] : velto::bench::callsByMethod) std::printf(" %s=%ld", method.c_str(), calls);
        std::printf("\n");
    }
    if (captures.size() > 1)
        std::printf("%-28s now / before median %.2f\n", setting,
                    percentile(captures[0].times, 50) / percentile(captures[1].times, 50));
    return true;
}

}  // namespace

// The fixture's state that the captures record.
const char* const fixtureState[] = {"select-row 12", "scroll list 100", "scroll text 400", "focus entry",
                                    "select entry 2 8"};

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    DesktopSession session;
    auto dir = std::filesystem::path(session.directory()) / "bench";
    std::filesystem::create_directories(dir);
    std::vector<std::string> arguments{"--documents"};
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        std::ofstream(dir / name) << name;
        arguments.push_back((dir / name).string());
    }
    FixtureApp app(arguments);
    for (const char* line : fixtureState) app.command(line);

    std::vector<Capture> captures{{velto::bench::captureNow(), {}, {}}};
    if (auto before = velto::bench::captureBefore()) captures.push_back({*before, {}, {}});
    if (!run(captures, app, rounds, "alone on the bus")) {
        std::fprintf(stderr, "a capture found nothing\n");
        return 1;
    }
    std::vector<std::unique_ptr<FixtureApp>> others;
    for (int i = 0; i < otherApplications; ++i)
        others.push_back(std::make_unique<FixtureApp>(
            std::vector<std::string>{"--title", "Other " + std::to_string(i), "--no-notebook", "--no-browse"}, false));
    for (auto& other : others)
        if (!other->waitForWindow(other->title())) return 1;
    // Their windows took the focus: give it back, so that the fixture shows what it showed.
    const std::string activate = "xdotool search --onlyvisible --pid " + std::to_string(app.pid()) +
                                 " | head -n 1 | xargs -r xdotool windowactivate --sync";
    if (!commandSucceeds(activate)) return 1;
    for (const char* line : fixtureState) app.command(line);
    if (!captureWithFocus(app.pid(), app.title())) {
        std::fprintf(stderr, "the fixture's entry did not get the focus back\n");
        return 1;
    }
    if (!run(captures, app, rounds, "with 10 other applications")) {
        std::fprintf(stderr, "a capture found nothing\n");
        return 1;
    }
    return 0;
}
