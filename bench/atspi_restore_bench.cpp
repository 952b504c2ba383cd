// Time of one velto_restore of the GTK 3 fixture's main window (notebook page, list
// row, three scroll bars, a text selection) on a private desktop: once with nothing to
// change and once after the fixture was changed. Run with
//   build/plain/bench/atspi_restore_bench
// The median and the 95th percentile over the repetitions are the figures to read.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "desktop/velto_desktop.h"
#include "tests/desktop/restore_probe.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

namespace {

using namespace velto::test;

struct Desktop {
    DesktopSession session;
    FixtureApp app{{"--scrollbars", "1"}};
    CaptureHandle capture;

    Desktop() {
        for (const char* line : {"select-row 7", "scroll list 120", "scroll text 300", "scroll extra0 40",
                                 "focus entry", "select entry 3 9"})
            app.command(line);
        capture = captureWindow(app.pid(), app.title());
    }
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(sorted.size())))];
}

void restoreOnce(benchmark::State& state, bool changeFirst) {
    Desktop& d = desktop();
    if (!d.capture) {
        state.SkipWithError("the fixture's window could not be captured");
        return;
    }
    for (auto _ : state) {
        if (changeFirst) {
            state.PauseTiming();
            for (const char* line :
                 {"select-row 2", "scroll list 0", "scroll text 10", "caret entry 0", "select-page 2"})
                d.app.command(line);
            state.ResumeTiming();
        }
        RestoreProbe probe;
        velto_restore(d.capture.get(), probe.request(0));
    }
}

void BM_RestoreUnchanged(benchmark::State& state) { restoreOnce(state, false); }
void BM_RestoreAfterChanges(benchmark::State& state) { restoreOnce(state, true); }

// One restore per repetition, so that the statistics are over single restores.
void singleRestores(benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(1)
        ->Repetitions(60)
        ->ComputeStatistics("p95", percentile95)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
BENCHMARK(BM_RestoreUnchanged)->Apply(singleRestores);
BENCHMARK(BM_RestoreAfterChanges)->Apply(singleRestores);

}  // namespace
