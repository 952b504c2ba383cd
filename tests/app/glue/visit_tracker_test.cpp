// The visit tracker against a recording desktop layer: what becomes of the work a step
// left queued on the visit worker when a new navigation is requested.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/visit_tracker.h"
#include "tests/app/glue/glue_fixture.h"
#include "tests/app/glue/recording_desktop.h"
#include "tests/core/history_script.h"
#include "tests/core/worker_gate.h"

namespace velto::test {
namespace {

using ::testing::ElementsAreArray;

// Window A has id 'A', application and title "A" and process id 100 + 'A'.
using script::window;

class Tracker : public GlueTest {};

// A restore or a tab sample that has not run yet is of the visit being left: once the
// user asked to go elsewhere it must not run at all, on whichever window it would act.
TEST_F(Tracker, ANewNavigationDropsTheRestoreAndTheTabSampleNotYetRun) {
    struct Case {
        const char* what;
        // Holds the worker inside a departure capture, with the work in question queued
        // behind it, and answers the sequence to navigate to next.
        std::function<int64_t(VisitTracker&, const WorkerGate&)> queue;
        std::vector<std::string> calls;  // of the worker from the held capture on
    };
    const Case cases[] = {
        {"the restore of the visit a navigation arrived at",
         [](VisitTracker& tracker, const WorkerGate& gate) {
             tracker.observe(window('A'), true);
             tracker.observe(window('B'), true);  // A's state is stored
             tracker.restoration().memory->drain();
             desktop().takeCalls();
             desktop().onCapture = [&gate] { gate.pass(); };
             EXPECT_TRUE(tracker.request(1));
             tracker.observe(window('A'), true);  // arrives: B is captured, A's restore queued
             return int64_t{2};
         },
         {"capture 166 B"}},
        {"a tab sample of the current visit",
         [](VisitTracker& tracker, const WorkerGate& gate) {
             tracker.observe(window('A'), true);
             desktop().onCapture = [&gate] { gate.pass(); };
             tracker.observe(window('B'), true);  // A is captured
             tracker.track(window('B'));          // B's sample queued
             return int64_t{1};
         },
         {"capture 165 A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop().reset();
        WorkerGate gate;  // outlives the tracker, whose worker may wait in it
        VisitTracker tracker(false);
        const int64_t next = c.queue(tracker, gate);
        gate.waitUntilEntered();
        EXPECT_TRUE(tracker.request(next));
        gate.open();
        tracker.restoration().memory->drain();
        EXPECT_THAT(desktop().takeCalls(), ElementsAreArray(c.calls));
    }
}

}  // namespace
}  // namespace velto::test
