#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/visit_memory.h"
#include "tests/core/tab_tracking_fixture.h"

namespace velto {
namespace {

using test::FakeState;
using test::none;

// Times count from the start of the last sample, as the memory counts them.
struct RateStep {
    double after;
    bool samples;
    int tab = none;  // what the capture finds when it samples
};

class SamplingRateTest : public test::TabTrackingFixture {
public:
    void run(const std::vector<RateStep>& steps, const Window& window) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const RateStep& step = steps[i];
            std::optional<FakeState> result = captured(step.tab, "sample");
            if (result) {
                result->answers().selected = false;  // never reused: every sample captures
            }
            capture.willReturn(result);
            int before = capture.calls();
            clock.set(lastStart + step.after);
            track(window);
            memory->drain();
            EXPECT_EQ(capture.calls() - before, step.samples ? 1 : 0);
            if (step.samples) {
                lastStart = clock.now();
            }
        }
    }

    // Three samples without a tab, the last one starting the long wait.
    void missThreeTimes(const Window& window) {
        run({{0, true},
             {HistoryLimits::tabInterval, true},
             {HistoryLimits::tabInterval, true},
             {HistoryLimits::tabInterval, false}},
            window);
    }

    double lastStart = clock.now();
};

TEST_F(SamplingRateTest, SamplesAtMostEveryIntervalAndBacksOffAfterThreeMisses) {
    observe(alpha);
    const double interval = HistoryLimits::tabInterval;
    run(
        {
            {0, true},         // a fresh memory samples at once: miss 1
            {0.1, false},      // too soon
            {interval, true},  // miss 2
            {interval, true},  // miss 3: the next sample waits 8 s
            {interval, false},
            {7.99, false},
            {8, true},  // miss 4 waits 8 s again
            {7.99, false},
            {8, true, 7},      // a tab: the misses start again from 0
            {0.1, false},      // takes the report
            {interval, true},  // miss 1
            {interval, true},  // miss 2
            {interval, true},  // miss 3
            {interval, false},
        },
        alpha);
    EXPECT_EQ(visits(), "A1(1)*");
}

TEST_F(SamplingRateTest, ANewTitleOrACancelEndsTheWaitAndStartsTheMissesAgain) {
    struct Case {
        const char* what;
        std::function<Window(SamplingRateTest&)> event;
    };
    const Case cases[] = {
        {"new title", [](SamplingRateTest& f) { return f.titled("renamed"); }},
        {"cancel",
         [](SamplingRateTest& f) {
             f.memory->cancel();
             return f.alpha;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        observe(alpha);
        lastStart = clock.now();
        missThreeTimes(alpha);
        Window window = c.event(*this);
        run({{0.01, true},
             {HistoryLimits::tabInterval, true},
             {HistoryLimits::tabInterval, true},
             {HistoryLimits::tabInterval, false}},
            window);
    }
}
TEST_F(SamplingRateTest, NoSecondSampleStartsWhileOneIsRunning) {
    observe(alpha);
    test::WorkerGate gate;
    capture.during(gate.job());
    track(alpha);
    gate.waitUntilEntered();
    clock.advance(1);
    EXPECT_FALSE(track(alpha));
    EXPECT_FALSE(track(titled("renamed")));
    capture.during(nullptr);
    gate.open();
    memory->drain();
    EXPECT_EQ(capture.calls(), 1);
}

}  // namespace
}  // namespace velto
