/*
 * Drives VisitMemory from the test thread while its jobs run on a worker thread, and checks which
 * captured state each visit ends up with. A state goes in through a capture function handed to
 * saveDeparture, is kept or dropped on the worker, and comes back through the function handed to
 * restore. A WorkerGate stops the worker at a chosen point, so that cancel, interrupt, clear or a
 * dropped pointer lands at a known place between jobs. Results written on the worker are read
 * after drain() or another wait, and a held gate has to be opened before such a wait.
 */
#include "core/visit_memory.h"

#include <gtest/gtest.h>

#include <atomic>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "crash/velto_crash.h"
#include "tests/core/exit_child.h"
#include "tests/core/visit_memory_fixture.h"

namespace velto {
namespace {

using test::Capturer;
using test::FakeState;
using test::stateOf;
using test::WorkerGate;

class VisitMemoryTest : public test::VisitMemoryFixture {};

// Capturing and tracking need the four tab questions; the other operations need nothing
// of the state type.
template <class Memory>
concept CapturesTabs = requires(Memory& memory, const Window& window, WindowHistory& history, const Visit& visit) {
    // These calls are checked for whether they compile and are not run. The braces leave each
    // function argument to take the parameter's own type.
    memory.saveDeparture(visit, {});
    memory.track(window, history, {});
};
static_assert(CapturesTabs<VisitMemory<FakeState>>);
// The concept sees declarations, not bodies, so this holds only while the need for the tab
// questions is stated as a constraint on the members themselves. Moved into a body, it would leave
// the concept true for int.
static_assert(!CapturesTabs<VisitMemory<int>>);
static_assert(requires(VisitMemory<int> & memory, const Visit& visit, const WindowHistory& history) {
    memory.cancel();
    memory.interrupt();
    memory.clear();
    memory.trim(history);
    memory.restore(visit, {});
});

// ---- departures ----

TEST_F(VisitMemoryTest, DepartureReplacementRules) {
    // The expected name tells which state survived: "old" is the one stored first, "new" is the
    // capture, and nullopt means that restore finds nothing. With tab 7 stored and tab 8 captured,
    // a visit without a tab ends with "new", one with a tab keeps "old".
    struct Case {
        const char* what;
        bool visitHasTab;
        int storedTab;    // 0: nothing stored before
        int capturedTab;  // -1: nothing captured; 0: a capture without a single tab
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"no tab: a capture is stored", false, 0, 7, "new"},
        {"no tab: a capture replaces another tab", false, 7, 8, "new"},
        {"no tab: nothing captured removes the state", false, 7, -1, std::nullopt},
        {"tab, nothing stored: a capture is stored", true, 0, 8, "new"},
        {"tab, nothing stored, nothing captured", true, 0, -1, std::nullopt},
        {"tab: nothing captured keeps the state", true, 7, -1, "old"},
        {"tab: a capture of another tab keeps the state", true, 7, 8, "old"},
        {"tab: a capture without a single tab keeps the state", true, 7, 0, "old"},
        {"tab: a capture of the same tab replaces it", true, 7, 7, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture object, so each starts over; a state left by the row before
        // would otherwise decide this one.
        restart();
        Visit visit = observe(alpha);
        if (c.visitHasTab) {
            // The visit is taken again because the copy made before the tab was known would still
            // count as one without a tab.
            visit = giveTab();
        }
        if (c.storedTab != 0) {
            // Stored while the visit had no tab, so that any capture is taken.
            save(Visit(visit.sequence(), visit.window(), visit.time()), stateOf(c.storedTab, "old"));
        }
        // A capture function that returns nothing (-1) and one that returns a state without a
        // single tab (0) are different inputs: for a visit without a tab the first removes what is
        // stored.
        save(visit, c.capturedTab < 0 ? std::nullopt : std::optional(stateOf(c.capturedTab, "new")));
        // Whichever state stays, both were captured as the visit was left.
        EXPECT_EQ(restored(visit),
                  c.expected ? std::optional(Restored{*c.expected, VisitStateKind::departure}) : std::nullopt);
    }
}

// Where the worker stands when interrupt or cancel arrives. Each value puts the gate in a
// different place: ahead of the departure job, inside the capture function, or inside the question
// whether both states show the same tab.
enum class Moment { beforeTheJob, duringTheCapture, duringTheQuestion };

// The visit has a tab and a stored state; the capture shows that same tab, so only a
// stale token keeps it from replacing the stored one.
TEST_F(VisitMemoryTest, InterruptDropsDeparturesScheduledBeforeItAndCancelDoesNot) {
    struct Case {
        const char* what;
        Moment moment;
        bool interrupt;  // else cancel
        // Tells a capture that was skipped from one that was made and then dropped, since both
        // leave "old" in place.
        int captures;
        std::string expected;
    };
    const Case cases[] = {
        {"interrupt before the job: no capture", Moment::beforeTheJob, true, 0, "old"},
        {"interrupt during the capture: dropped", Moment::duringTheCapture, true, 1, "old"},
        {"interrupt while the capture is compared: dropped", Moment::duringTheQuestion, true, 1, "old"},
        {"cancel before the job: stored", Moment::beforeTheJob, false, 1, "new"},
        {"cancel during the capture: stored", Moment::duringTheCapture, false, 1, "new"},
        {"cancel while the capture is compared: stored", Moment::duringTheQuestion, false, 1, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        observe(alpha);
        Visit visit = giveTab();
        save(visit, stateOf(7, "old"));

        WorkerGate gate;
        FakeState captured = stateOf(7, "new");
        Capturer capture;
        capture.willReturn(captured);
        if (c.moment == Moment::beforeTheJob) {
            // Held ahead of saveDeparture, so the departure job is queued but has not started when
            // the interrupt comes.
            hold(gate);
        } else if (c.moment == Moment::duringTheCapture) {
            capture.during(gate.job());
        } else {
            // The hook is set after the capturer was given the state, so this relies on both
            // seeing the same answers.
            captured.answers().duringSameTab = gate.job();
        }
        memory->saveDeparture(visit, capture.function());
        // Without this wait the interrupt could come before the worker reaches the chosen point,
        // and a row that expects one capture might see none.
        gate.waitUntilEntered();
        if (c.interrupt) {
            memory->interrupt();
        } else {
            memory->cancel();
        }
        gate.open();
        // The state is read before the count: once it has been read back, the departure job is
        // over and calls() no longer changes.
        EXPECT_EQ(stored(visit), c.expected);
        EXPECT_EQ(capture.calls(), c.captures);
    }
}

// ---- restores ----

TEST_F(VisitMemoryTest, RestoreAppliesOnlyWhileCurrentWhenItsJobStarts) {
    struct Case {
        const char* what;
        // Runs on the test thread between queuing the restore and letting the worker start it.
        std::function<void(test::VisitMemoryFixture&)> meanwhile;
        bool applied;
    };
    // The time limit excludes its end: with a timeout of 0.9, a job that starts after 0.89 still
    // applies and one that starts after exactly 0.9 does not. The clock is moved by hand, so the
    // rows do not depend on the speed of the machine.
    const Case cases[] = {
        {"nothing happened", [](auto&) {}, true},
        {"cancel", [](auto& f) { f.memory->cancel(); }, false},
        {"interrupt", [](auto& f) { f.memory->interrupt(); }, false},
        {"clear", [](auto& f) { f.memory->clear(); }, false},
        {"just before the deadline", [](auto& f) { f.clock.advance(0.89); }, true},
        {"at the deadline", [](auto& f) { f.clock.advance(HistoryLimits::activationTimeout); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        Visit visit = observe(alpha);
        observe(beta);
        save(visit, stateOf(7, "kept"));

        WorkerGate gate;
        // Keeps the restore job waiting until meanwhile has run; otherwise the worker could apply
        // the state first and every row would count one.
        hold(gate);
        int applied = 0;
        memory->restore(visit, [&](const FakeState& state, VisitStateKind, const Memory::ValidityTest& valid) {
            EXPECT_EQ(state.name(), "kept");
            EXPECT_TRUE(valid());  // the lock is not held while apply runs
            ++applied;
        });
        c.meanwhile(*this);
        gate.open();
        memory->drain();
        // A count rather than a flag, so that applying the state twice fails as well. It is
        // written on the worker and read after drain().
        EXPECT_EQ(applied, c.applied ? 1 : 0);
    }
}

TEST_F(VisitMemoryTest, RestoreOfAVisitWithoutStateAppliesNothing) {
    Visit visit = observe(alpha);
    EXPECT_EQ(stored(visit), std::nullopt);
}

TEST_F(VisitMemoryTest, ValidityTestTurnsFalseAtTheDeadlineOrTheNextCancel) {
    Visit visit = observe(alpha);
    save(visit, stateOf(7, "kept"));
    // Outlives the apply call it was handed to, which is how the test asks it again later, at
    // times of its own choosing.
    Memory::ValidityTest kept;
    auto keep = [&](const FakeState&, VisitStateKind, const Memory::ValidityTest& valid) { kept = valid; };

    memory->restore(visit, keep);
    memory->drain();
    ASSERT_TRUE(kept);
    clock.advance(0.89);
    EXPECT_TRUE(kept());  // asked from the main thread: any thread may ask
    clock.advance(0.01);
    EXPECT_FALSE(kept());

    // A new restore brings a test with its own deadline: the clock already stands 0.9 past the
    // first restore, yet this one starts out true.
    memory->restore(visit, keep);
    memory->drain();
    EXPECT_TRUE(kept());
    memory->cancel();
    EXPECT_FALSE(kept());

    memory->restore(visit, keep);
    // Drained before the reset, because a job still queued would hold the memory as well and the
    // reset would not end it.
    memory->drain();
    memory.reset();  // only the test still holds the test
    EXPECT_FALSE(kept());
}

// ---- deferred wakes ----

// With wakes deferred, queued jobs wait until wake(), then run in their order; a wake with
// nothing waiting runs nothing.
TEST_F(VisitMemoryTest, DeferredJobsWaitForTheWakeAndThenRunInTheirOrder) {
    memory->deferWakes();
    Visit first = observe(alpha);
    // Atomic because the test thread reads it while a wrongly started job could be writing it on
    // the worker.
    std::atomic<int> captures = 0;
    memory->saveDeparture(first, [&] {
        ++captures;
        return std::optional(stateOf(7, "first"));
    });
    auto name = std::make_shared<std::optional<std::string>>();
    memory->restore(
        first, [name](const FakeState& state, VisitStateKind, const Memory::ValidityTest&) { *name = state.name(); });
    // Returns although two jobs are waiting: drain() does not count deferred jobs as work to wait
    // for, nor does it wake the worker for them.
    memory->drain();
    EXPECT_EQ(captures, 0);
    EXPECT_EQ(*name, std::nullopt);

    memory->wake();
    memory->drain();
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(*name, "first");  // the restore ran after the capture it was queued after
    // Had the capture job stayed in the queue after its run, this second wake would raise the
    // count to 2.
    memory->wake();
    memory->drain();
    EXPECT_EQ(captures, 1);
}

// ---- clear and trim ----

TEST_F(VisitMemoryTest, ClearDropsEveryStateBeforeLaterJobs) {
    Visit first = observe(alpha);
    Visit second = observe(beta);
    save(first, stateOf(7, "first"));
    save(second, stateOf(8, "second"));
    memory->clear();
    // Queued after the clear, so it has to survive it: clear takes effect at its place in the
    // order of jobs and does not reach forward to later saves.
    save(second, stateOf(8, "after"));
    EXPECT_EQ(stored(first), std::nullopt);
    EXPECT_EQ(stored(second), "after");
}

TEST_F(VisitMemoryTest, TrimKeepsOnlyTheVisitsOfTheHistory) {
    Visit first = observe(alpha);
    Visit second = observe(beta);
    save(first, stateOf(7, "first"));
    save(second, stateOf(8, "second"));
    history.close(alpha.id(), false);
    memory->trim(history);
    // The visit has already left the history, yet its state is accepted. A trim judges what is
    // stored at that moment and does not bar later saves; the next trim removes the state.
    save(first, stateOf(7, "saved after the trim"));
    EXPECT_EQ(stored(first), "saved after the trim");
    EXPECT_EQ(stored(second), "second");

    // An empty history names no visit, so this trim drops everything that is stored.
    memory->trim(WindowHistory(HistoryLimits::capacity));
    EXPECT_EQ(stored(first), std::nullopt);
    EXPECT_EQ(stored(second), std::nullopt);
}

// Trims that could drop nothing are not queued; these are the cases in which a trim
// after such a one must still drop a state.
TEST_F(VisitMemoryTest, ATrimAfterTrimsThatQueuedNothingStillDropsWhatLeftTheHistory) {
    struct Case {
        const char* what;
        // Each function has to leave a state stored for both visits and alpha's window closed,
        // because the checks below expect the next trim to drop the first state and keep the
        // second.
        std::function<void(VisitMemoryTest&, const Visit& first, const Visit& second)> between;
    };
    const Case cases[] = {
        {"a visit with a state leaves the history",
         [](VisitMemoryTest& t, const Visit&, const Visit&) { t.history.close(t.alpha.id(), false); }},
        {"a state saved for a visit that is not in the history",
         [](VisitMemoryTest& t, const Visit& first, const Visit&) {
             t.history.close(t.alpha.id(), false);
             t.memory->trim(t.history);
             t.save(first, stateOf(7, "saved after it left"));
         }},
        {"a state saved after a clear, for a visit that then leaves",
         [](VisitMemoryTest& t, const Visit& first, const Visit& second) {
             // The clear empties the memory and the trim after it has nothing to drop, so both
             // states are saved anew. A memory that still took itself for empty would skip the
             // trim that matters.
             t.memory->clear();
             t.memory->trim(t.history);
             t.save(first, stateOf(7, "saved after the clear"));
             t.save(second, stateOf(8, "second"));
             t.history.close(t.alpha.id(), false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        Visit first = observe(alpha);
        Visit second = observe(beta);
        memory->trim(history);  // nothing stored yet
        save(first, stateOf(7, "first"));
        save(second, stateOf(8, "second"));
        memory->trim(history);  // both visits are still there
        // Nothing changed since the trim above, so this one has nothing to do; it must not make
        // the memory overlook the change that between() brings.
        memory->trim(history);
        c.between(*this, first, second);
        memory->trim(history);
        EXPECT_EQ(stored(first), std::nullopt);
        memory->trim(history);
        EXPECT_EQ(stored(second), "second");
    }
}

// ---- jobs, markers, ownership ----

TEST_F(VisitMemoryTest, EveryJobMarksTheWorkerSlotAndPutsThePreviousMarkBack) {
    // Setting the activity returns the one before it, so the slot is read by writing idle and then
    // putting the value found back.
    auto slot = [] {
        VeltoActivity seen = velto_crash_activity(true, VeltoActivity::idle);
        velto_crash_activity(true, seen);
        return seen;
    };
    Visit visit = observe(alpha);
    // Optional, so that a function that was not called shows as empty and is not mistaken for
    // idle.
    std::optional<VeltoActivity> duringCapture, duringApply, duringCleanup;
    memory->saveDeparture(visit, [&] {
        duringCapture = slot();
        FakeState state = stateOf(7, "marked");
        state.answers().onRelease = [&] { duringCleanup = slot(); };
        return std::optional(state);
    });
    memory->restore(visit,
                    [&](const FakeState&, VisitStateKind, const Memory::ValidityTest&) { duringApply = slot(); });
    memory->drain();
    // Makes the worker let go of the stored state, which runs the onRelease hook set during the
    // capture.
    memory->clear();
    memory->drain();
    EXPECT_EQ(duringCapture, VeltoActivity::stateCapture);
    EXPECT_EQ(duringApply, VeltoActivity::stateRestoration);
    EXPECT_EQ(duringCleanup, VeltoActivity::snapshotCleanup);
    EXPECT_EQ(slot(), VeltoActivity::idle);
}

TEST_F(VisitMemoryTest, QueuedJobsKeepTheMemoryAliveAndTheLastOneReleasesItOnTheWorker) {
    Visit visit = observe(alpha);
    WorkerGate gate;
    hold(gate);
    std::weak_ptr<Memory> weak = memory;
    // Shared with the hook, because the worker may still be inside set_value when the future is
    // ready and this test returns.
    auto released = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> releasedOn = released->get_future();
    std::thread::id worker;
    memory->saveDeparture(visit, [&worker, released] {
        worker = std::this_thread::get_id();
        FakeState state = stateOf(7, "stored");
        // A promise takes one value and throws on a second, so the hook has to run once, for the
        // last copy of the state.
        state.answers().onRelease = [released] { released->set_value(std::this_thread::get_id()); };
        return std::optional(state);
    });
    // From here on the queued jobs are the owners of the memory; the gate keeps them from
    // finishing before the next check.
    memory.reset();
    EXPECT_FALSE(weak.expired());
    gate.open();
    // The stored state goes with the memory, once the capture job let go of it.
    EXPECT_EQ(releasedOn.get(), worker);
    // The state is released while the memory is being destroyed, when its last owner is already
    // gone, so no further wait is needed here.
    EXPECT_TRUE(weak.expired());
}

TEST_F(VisitMemoryTest, EmptyFunctionsAreRejectedAndNothingIsLost) {
    Visit visit = observe(alpha);
    save(visit, stateOf(7, "kept"));
    // The exception reaches the caller because the check is made in the call itself, before a job
    // is queued; on the worker nobody could catch it here.
    EXPECT_THROW(memory->saveDeparture(visit, nullptr), std::invalid_argument);
    EXPECT_THROW(memory->restore(visit, nullptr), std::invalid_argument);
    EXPECT_THROW(memory->track(alpha, history, nullptr), std::invalid_argument);
    EXPECT_EQ(stored(visit), "kept");
}

// The shell mode ends with exit(0) without waiting for the visit worker, and its memory
// may be a static whose destructor runs at exit while jobs still hold it. No fixture:
// the test process forks with no worker of its own running.
TEST(VisitMemoryExitTest, ExitWithJobsRunningAndQueuedNeitherHangsNorAborts) {
    using Memory = VisitMemory<FakeState>;
    std::string end = test::runAndExit([] {
        static std::shared_ptr<Memory> kept = Memory::create();
        // Allocated and not deleted on purpose: the destructor of a static gate would open it at
        // exit and let the capture run on.
        static auto* gate = new WorkerGate;  // never opened: the capture is still running at exit
        WindowHistory history(HistoryLimits::capacity);
        Window window(1, "Alpha", "one", 101);
        history.observe(window, TimePoint{}, MonotonicClock::now());
        Visit visit = *history.currentVisit();
        kept->saveDeparture(visit, [pass = gate->job()] {
            pass();
            return std::optional(stateOf(7, "never"));
        });
        // Makes sure the capture is running when the process exits, so the three jobs queued below
        // stay behind it.
        gate->waitUntilEntered();
        kept->restore(visit, [](const FakeState&, VisitStateKind, const Memory::ValidityTest&) {});
        kept->track(window, history, [] { return std::optional(stateOf(7, "sample")); });
        kept->clear();
    });
    // A hang would give no result at all, and an abort, such as destroying a thread that can still
    // be joined, ends the process by a signal instead of status 0.
    EXPECT_EQ(end, "exited 0");
}

}  // namespace
}  // namespace velto
