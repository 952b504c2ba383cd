/*
 * Drives a visit memory of fake states against a real window history and checks what tab sampling
 * does to both. A sample takes two calls: one track queues it on the worker, drain waits for it,
 * and a later track applies its report to the history and lets the captured state be stored. The
 * clock moves only when a test moves it, so whether a sample is due does not depend on real time.
 * Results are read as the text of visits() and through restores. Table rows share the fixture's
 * members, so each row calls restart() first, which leaves the clock running on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/visit_memory.h"
#include "crash/velto_crash.h"
#include "tests/core/tab_tracking_fixture.h"

namespace velto {
namespace {

using test::Capturer;
using test::FakeState;
using test::makeState;
using test::none;
using test::stateOf;
using test::WorkerGate;

// The rows' lambdas take the fixture by reference under this name, which works because the members
// they use are public.
class TabTrackingTest : public test::TabTrackingFixture {};

// ---- when tracking does nothing ----

TEST_F(TabTrackingTest, ANavigationOrAnotherWindowLeavesTheWaitingReportAlone) {
    struct Case {
        const char* what;
        std::function<Window(TabTrackingTest&)> before;  // returns the window to track
        // Runs after the refused call and brings back a state in which the waiting report fits
        // again.
        std::function<void(TabTrackingTest&)> after;     // null: the report cannot be applied later
    };
    const Case cases[] = {
        {"a navigation is pending",
         [](TabTrackingTest& f) {
             // Visit 2 is alpha's own current visit, so observing alpha afterwards completes the
             // navigation without adding a visit.
             f.history.request(2, f.clock.now());
             return f.alpha;
         },
         [](TabTrackingTest& f) { f.observe(f.alpha); }},
        {"another window is tracked", [](TabTrackingTest& f) { return f.beta; }, [](TabTrackingTest&) {}},
        {"the current visit is gone",
         [](TabTrackingTest& f) {
             // Removes A2 itself, so no visit is left for the report to apply to.
             f.history.close(f.alpha.id(), true);
             return f.alpha;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        observe(beta);
        observe(alpha);
        capture.willReturn(stateOf(7, "tab"));
        track(alpha);
        memory->drain();
        ASSERT_EQ(capture.calls(), 1);

        Window window = c.before(*this);
        // Taken after the row's step, because closing the window already changes the list.
        std::string unchanged = visits();
        // Long enough for the next sample to be due, so a missing capture comes from the refusal
        // and not from the sampling interval.
        clock.advance(0.2);
        EXPECT_FALSE(track(window));
        memory->drain();
        EXPECT_EQ(capture.calls(), 1);  // no sample started
        EXPECT_EQ(visits(), unchanged);
        if (c.after) {
            c.after(*this);
            EXPECT_TRUE(track(alpha));  // the report was still waiting
            EXPECT_EQ(visits(), "B1 A2(2)*");
        }
    }
}

TEST_F(TabTrackingTest, AReportForAVisitThatIsNoLongerCurrentIsDropped) {
    observe(beta);
    observe(alpha);
    capture.willReturn(stateOf(7, "first"));
    track(alpha);
    memory->drain();
    observe(beta);
    observe(alpha);  // A4 is current now; the report is for A2

    // The same tab under another name, so that the stored name tells which of the two samples was
    // committed.
    capture.willReturn(stateOf(7, "second"));
    clock.advance(0.2);
    EXPECT_FALSE(track(alpha));
    memory->drain();
    EXPECT_EQ(visits(), "B1 A2 B3 A4*");
    EXPECT_EQ(capture.calls(), 2);  // the same call started the next sample
    // The dropped report takes its candidate with it: it goes neither to the visit it was sampled
    // for nor to the one now current.
    EXPECT_EQ(storedAt(2), std::nullopt);
    EXPECT_EQ(storedAt(4), std::nullopt);

    clock.advance(0.2);
    EXPECT_TRUE(track(alpha));
    memory->drain();
    // A2 never got a tab, so A4 has nothing to match and receives a tab identity of its own, its
    // sequence number 4.
    EXPECT_EQ(visits(), "B1 A2 B3 A4(4)*");
    EXPECT_EQ(storedAt(4), "second");
}

// ---- what one sample reports, and what its commit stores ----

TEST_F(TabTrackingTest, SampleOutcomes) {
    using Stored = std::vector<std::pair<int64_t, std::optional<std::string>>>;
    struct Case {
        const char* what;
        std::function<void(TabTrackingTest&)> build;
        std::string title;  // of the sampled window
        int capturedTab;    // none, 0 (no single tab) or a tab
        // What the applying call returns: whether the report altered the history.
        bool changed;
        std::string visits;
        Stored stored;
        // Counts samples only, since the states saved while building a row do not go through the
        // fixture's capturer.
        int captures = 1;
    };
    // A1(1) "one" and A2(2) "two", each with the stored state of its own tab.
    auto twoTabs = [](TabTrackingTest& f) {
        // Saving under the visit just returned ties X to A1 and Y to A2. With no matching identity
        // given, the switch opens tab 2, named after its first visit.
        f.save(f.startWithTab("one"), makeState(7, "X"));
        f.save(f.switchTab("two", std::nullopt), makeState(8, "Y"));
    };
    const Case cases[] = {
        {"the first report gives the visit its own tab and stores the capture",
         [](TabTrackingTest& f) { f.observe(f.titled("one")); },
         "one",
         7,
         true,
         "A1(1)*",
         {{1, "sampled"}}},
        {"another tab under a new title is a new visit, and the capture is stored under it",
         [](TabTrackingTest& f) { f.save(f.startWithTab("one"), makeState(7, "X")); },
         "two",
         8,
         true,
         "A1(1) A2(2)*",
         {{1, "X"}, {2, "sampled"}}},
        {"a capture that changes nothing leaves the stored state",
         [](TabTrackingTest& f) { f.save(f.startWithTab("one"), makeState(7, "X", false)); },
         "one",
         7,
         false,
         "A1(1)*",
         {{1, "X"}}},
        {"nothing captured: the latest visit of that title with its tab selected stands in",
         twoTabs,
         "one",
         none,
         true,
         "A1(1) A2(2) A3(1)*",
         {{3, "X"}}},
        {"a capture without a single tab: the same stand-in",
         twoTabs,
         "one",
         0,
         true,
         "A1(1) A2(2) A3(1)*",
         {{3, "X"}}},
        {"no stand-in when its tab is not selected: a miss",
         [](TabTrackingTest& f) {
             // X answers that its tab is not selected, so it cannot stand in for the empty
             // capture. Asking for visit 3 then confirms that no visit was added.
             f.save(f.startWithTab("one"), makeState(7, "X", false));
             f.save(f.switchTab("two", std::nullopt), makeState(8, "Y"));
         },
         "one",
         none,
         false,
         "A1(1) A2(2)*",
         {{3, std::nullopt}}},
        {"an identity whose first visit has no state is neither matched nor closed",
         [](TabTrackingTest& f) {
             // A1 is left without a state on purpose. A3 belongs to the same identity and its
             // state shows tab 7, gone by its own answer, yet the sampled tab 7 becomes the new
             // identity 4 and A1 and A3 both stay.
             f.startWithTab("one");
             f.save(f.switchTab("two", std::nullopt), makeState(8, "Y"));
             f.save(f.switchTab("one", 1), makeState(7, "X", true, false));
         },
         "three",
         7,
         true,
         "A1(1) A2(2) A3(1) A4(4)*",
         {{4, "sampled"}}},
        {"two first visits show the sampled tab: the later one matches",
         [](TabTrackingTest& f) {
             // Both identities show tab 7. The later one, 2, is already the current visit's, so no
             // visit is added; a match with 1 would have given A3(1).
             f.save(f.startWithTab("one"), makeState(7, "X"));
             f.save(f.switchTab("two", std::nullopt), makeState(7, "X again"));
         },
         "three",
         7,
         true,
         "A1(1) A2(2)*",
         {{2, "sampled"}}},
        {"a reused state: a later match replaces the current visit's tab, and nothing is committed",
         [](TabTrackingTest& f) {
             // The title is unchanged and W is selected, so W is reused and tab 9 is never
             // captured. W shows tab 8, which is what identity 2's first visit shows, so the
             // current visit moves from tab 1 to tab 2 as A4. With no capture there is nothing to
             // store for it.
             f.save(f.startWithTab("one"), makeState(7, "X"));
             f.save(f.switchTab("two", std::nullopt), makeState(8, "Y"));
             f.save(f.switchTab("one", 1), makeState(8, "W"));
         },
         "one",
         9,
         true,
         "A1(1) A2(2) A3(1) A4(2)*",
         {{3, "W"}, {4, std::nullopt}},
         0},
        {"the sampled tab is never reported closed",
         [](TabTrackingTest& f) {
             // X says its tab is gone, but the sample has just found tab 7 on screen, and that
             // outweighs the answer: A1 stays and A3 joins its identity.
             f.save(f.startWithTab("one"), makeState(7, "X", true, false));
             f.save(f.switchTab("two", std::nullopt), makeState(8, "Y"));
         },
         "one",
         7,
         true,
         "A1(1) A2(2) A3(1)*",
         {{3, "sampled"}}},
        {"another tab that is gone is reported closed",
         [](TabTrackingTest& f) {
             // Y is not selected, which forces a capture although the title is unchanged. The
             // current visit keeps its tab; the change reported is the removal of A1.
             f.save(f.startWithTab("one"), makeState(7, "X", true, false));
             f.save(f.switchTab("two", std::nullopt), makeState(8, "Y", false));
         },
         "two",
         8,
         true,
         "A2(2)*",
         {{2, "sampled"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        c.build(*this);
        EXPECT_EQ(sampleAndApply(titled(c.title), captured(c.capturedTab, "sampled")), c.changed);
        EXPECT_EQ(visits(), c.visits);
        EXPECT_EQ(capture.calls(), c.captures);
        for (const auto& [sequence, name] : c.stored) {
            EXPECT_EQ(storedAt(sequence), name) << "visit " << sequence;
        }
    }
}

// ---- the kind a restore gets with the state ----

// Every row starts at A1(1), whose first sample committed the capture "first"; the kind
// is read back through a restore once the row's steps have run.
TEST_F(TabTrackingTest, AStateIsADepartureCaptureOnlyUntilTheUserIsBackAtItsVisit) {
    using Kind = VisitStateKind;
    struct Case {
        const char* what;
        std::function<void(TabTrackingTest&, const Visit& first)> then;
        Restored expected;
        // Includes the sample every row begins with, so 1 means that the row's own steps captured
        // nothing.
        int captures = 1;
    };
    // Shows tab 7 like the first sample, since a departure capture of a different tab would not
    // replace the stored state.
    auto leftAsIs = [](TabTrackingTest& f, const Visit& first) { f.save(first, makeState(7, "left")); };
    const Case cases[] = {
        {"a first-seen commit is a sampled state", [](TabTrackingTest&, const Visit&) {}, {"first", Kind::sampled}},
        {"a reused state stays a sampled state",
         [](TabTrackingTest& f, const Visit&) { f.sampleAndApply(f.titled("one"), makeState(7, "not taken")); },
         {"first", Kind::sampled}},
        {"a departure capture of the same tab replaces it, as a departure", leftAsIs, {"left", Kind::departure}},
        {"a departure capture of another tab leaves the sampled state",
         [](TabTrackingTest& f, const Visit& first) { f.save(first, makeState(8, "other tab")); },
         {"first", Kind::sampled}},
        {"a departure that captures nothing leaves the sampled state",
         [](TabTrackingTest& f, const Visit& first) { f.save(first, std::nullopt); },
         {"first", Kind::sampled}},
        {"a departure capture stays one while another window is sampled",
         [&](TabTrackingTest& f, const Visit& first) {
             // Beta has no stored state to reuse, so its sample captures and makes the count 2,
             // while alpha's state keeps its kind.
             leftAsIs(f, first);
             f.observe(f.beta);
             f.sampleAndApply(f.beta, makeState(9, "beta"));
         },
         {"left", Kind::departure},
         2},
        {"back at its visit, a sample of it makes it a sampled state",
         [&](TabTrackingTest& f, const Visit& first) {
             // The request followed by the observation returns to the first visit instead of
             // adding one. The sample there finds "left" still selected and reuses it, so the name
             // stays and only the kind changes.
             leftAsIs(f, first);
             f.observe(f.beta);
             f.history.request(first.sequence(), f.clock.now());
             f.observe(f.titled("one"));
             f.sampleAndApply(f.titled("one"), makeState(7, "not taken"));
         },
         {"left", Kind::sampled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        observe(titled("one"));
        // Every row builds on this commit, so a row without it stops here.
        ASSERT_TRUE(sampleAndApply(titled("one"), makeState(7, "first")));
        Visit first = *history.currentVisit();
        c.then(*this, first);
        EXPECT_EQ(restoredAt(first.sequence()), c.expected);
        EXPECT_EQ(capture.calls(), c.captures);
    }
}

// ---- sweeps ----

TEST_F(TabTrackingTest, SweepsOnEveryCaptureAndOtherwiseEveryOneAndAHalfSeconds) {
    // The copies held by the memory share their answers with these two variables. That lets the
    // test steer the stored state and count the questions put to it.
    FakeState other = makeState(7, "other tab");
    FakeState current = makeState(8, "current tab");
    save(startWithTab("one"), other);
    save(switchTab("two", std::nullopt), current);
    struct Step {
        double at;
        bool reuse;  // else the stored state is not selected and the sample captures
        int sweeps;  // so far, counted by the questions about the other tab
    };
    // Steps are at least 0.16 s apart, enough for a sample at each. The capture at 1.66 lets
    // reusing samples sweep for the next 0.5 s: 2.15 is 0.49 s later and sweeps, 2.40 is 0.74 s
    // later and does not. Counted from the sweep at 2.15, 3.48 comes after 1.33 s and 3.66 after
    // 1.51 s.
    const Step steps[] = {
        {0.00, true, 1},                    // a fresh memory sweeps even when it reuses
        {0.16, true, 1},  {1.50, true, 2},  // 1.5 s after the last sweep
        {1.66, false, 3},                   // a capture always sweeps
        {1.82, true, 4},                    // within 0.5 s of it
        {2.15, true, 5},  {2.40, true, 5}, {3.48, true, 5}, {3.66, true, 6},  // 1.5 s after the sweep at 2.15
    };
    const double start = clock.now();
    // The same tab as the stored state, so the capture at 1.66 changes nothing and leaves
    // `current` stored. Its answers therefore still decide the later steps.
    capture.willReturn(makeState(8, "captured"));
    for (const Step& step : steps) {
        SCOPED_TRACE("at " + std::to_string(step.at));
        // Set while the worker is idle, since the previous step ended with a drain.
        current.answers().selected = step.reuse;
        clock.set(start + step.at);
        track(titled("two"));
        memory->drain();
        EXPECT_EQ(other.answers().openQuestions, step.sweeps);
    }
    EXPECT_EQ(capture.calls(), 1);
    EXPECT_EQ(visits(), "A1(1) A2(2)*");
}

// ---- cancel against a sample ----

TEST_F(TabTrackingTest, CancelKeepsEveryEarlierSampleFromTheHistoryAndDropsItsCandidate) {
    enum class Moment { beforeTheJob, duringTheCapture, afterTheSample };
    struct Case {
        const char* what;
        Moment moment;
        int captures;
    };
    const Case cases[] = {
        {"before the sample job", Moment::beforeTheJob, 0},
        {"during the capture", Moment::duringTheCapture, 1},
        {"after the sample, before its report is taken", Moment::afterTheSample, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        observe(alpha);
        WorkerGate gate;
        FakeState stale = stateOf(7, "stale");
        Capturer sampler;
        sampler.willReturn(stale);
        if (c.moment == Moment::beforeTheJob) {
            // The worker is blocked before the sample is queued, so the cancel arrives while the
            // sample job still waits its turn.
            hold(gate);
        } else if (c.moment == Moment::duringTheCapture) {
            sampler.during(gate.job());
        }
        memory->track(alpha, history, sampler.function());
        if (c.moment == Moment::duringTheCapture) {
            // Without this wait the cancel could overtake the job, and the row would repeat the
            // first one with no capture.
            gate.waitUntilEntered();
        } else if (c.moment == Moment::afterTheSample) {
            memory->drain();
        }
        // Must return while the worker is still held, because this same thread opens the gate
        // afterwards.
        memory->cancel();
        gate.open();
        memory->drain();
        EXPECT_EQ(sampler.calls(), c.captures);
        // Gives up the sampler's own copy, so that a count of 1 means only the local variable is
        // left.
        sampler.willReturn(std::nullopt);
        EXPECT_EQ(stale.copies(), 1);  // the memory kept no candidate of it

        clock.advance(0.01);  // the cancel also ended the wait for the next sample
        // The new sample finds nothing, so a tab appearing on A1 could only come from the
        // cancelled one.
        capture.willReturn(std::nullopt);
        int before = capture.calls();
        EXPECT_FALSE(track(alpha));
        memory->drain();
        EXPECT_EQ(capture.calls() - before, 1);
        EXPECT_EQ(visits(), "A1*");
    }
}

// A cancel with no sample queued since the last one queues nothing; one after a new
// sample still drops that sample's candidate, however many cancels went before it.
TEST_F(TabTrackingTest, ACancelAfterCancelsThatQueuedNothingStillDropsTheNextCandidate) {
    for (int idleCancels : {0, 1, 3}) {
        SCOPED_TRACE(idleCancels);
        restart();
        observe(alpha);
        for (int i = 0; i < idleCancels; ++i) memory->cancel();
        // The second round starts after a cancel that queued nothing, so even the row with 0 idle
        // cancels covers that order.
        for (const char* name : {"first", "second"}) {
            SCOPED_TRACE(name);
            FakeState sampled = stateOf(7, name);
            capture.willReturn(sampled);
            track(alpha);
            memory->drain();
            // Drops the capturer's copy, leaving the local variable and the memory's candidate to
            // make 2.
            capture.willReturn(std::nullopt);
            EXPECT_EQ(sampled.copies(), 2);  // the candidate waits in the memory
            memory->cancel();
            memory->cancel();  // nothing sampled since the one before
            memory->drain();
            EXPECT_EQ(sampled.copies(), 1);
            clock.advance(HistoryLimits::tabInterval);
        }
    }
}

TEST_F(TabTrackingTest, TheSampleJobMarksTheWorkerSlot) {
    observe(alpha);
    // Empty until the capture runs, so a sample that never happened fails the comparison as well.
    // The drain below orders the worker's write before the read.
    std::optional<VeltoActivity> seen;
    memory->track(alpha, history, [&] {
        seen = velto_crash_activity(true, VeltoActivity::tabTracking);
        return std::optional<FakeState>();
    });
    memory->drain();
    EXPECT_EQ(seen, VeltoActivity::tabTracking);
}

// Every operation in a seeded random order while the worker runs, with the restores'
// validity tests asked on the worker and on the main thread; ThreadSanitizer watches.
TEST_F(TabTrackingTest, MixedOperationsKeepTheirLocking) {
    // A fixed seed repeats the same operations on every run; only the interleaving with the worker
    // varies.
    std::mt19937 random(20261221);
    Memory::ValidityTest lastValid;
    // Guards lastValid, which the worker replaces in a restore while the main thread may be
    // calling it.
    std::mutex validMutex;
    const Window windows[] = {titled("one"), titled("two"), beta};
    for (int round = 0; round < 2000; ++round) {
        const Window& window = windows[random() % 3];
        // Shorter than the sampling interval, so some track calls start a sample and others come
        // too soon for one.
        clock.advance(0.05);
        switch (random() % 8) {
        case 0:
            observe(window);
            break;
        case 1:
            memory->cancel();
            break;
        case 2:
            memory->interrupt();
            break;
        case 3:
            memory->trim(history);
            break;
        case 4:
            // The history is empty until the first window is observed, so there may be no visit to
            // save for.
            if (auto visit = history.currentVisit()) {
                // Tabs 0 to 2, where 0 is a state without a single tab; the small range makes
                // matches between visits frequent.
                save(*visit, stateOf(static_cast<int>(random() % 3), "departed"));
            }
            break;
        case 5:
            if (auto visit = history.currentVisit()) {
                memory->restore(*visit, [&](const FakeState&, VisitStateKind, const Memory::ValidityTest& valid) {
                    valid();
                    std::lock_guard guard(validMutex);
                    lastValid = valid;
                });
            }
            break;
        default: {
            capture.willReturn(stateOf(static_cast<int>(random() % 3), "sampled"));
            if (track(window)) {
                memory->trim(history);
            }
            // Held during the call as well, so that the worker cannot replace the function while
            // it runs.
            std::lock_guard guard(validMutex);
            if (lastValid) {
                lastValid();
            }
        }
        }
    }
    // Nothing may outlive this: every visit still in the history must restore to nothing, whatever
    // was stored, waiting or queued before.
    memory->clear();
    for (const Visit& visit : history.visits()) {
        EXPECT_EQ(stored(visit), std::nullopt) << "visit " << visit.sequence();
    }
}

}  // namespace
}  // namespace velto
