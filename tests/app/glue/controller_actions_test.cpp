// Action sequences: what the controller asks of the desktop layer and what becomes of its
// history, views, flags and preferences.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "tests/app/glue/controller_fixture.h"

namespace velto::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Drives the controller through sequences of actions and scenario steps, and checks what it then
// asks of the recorded desktop layer and what state it is left in. The base fixture builds the
// store, the fakes and the controller; start() then performs the started action, runs the opening
// steps and throws away the calls they made, so a later takeCalls() holds just what the action
// under test caused. Tests about navigation filter those calls with requests() and count redraws
// with renders(), while tests that expect no reaction at all look at the unfiltered list. Saved
// window states are handled on a worker, so tests drain it before they read the desktop fake.
class Actions : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // With times off each row has an empty time text, so no expectation here depends on the
        // clock.
        preferences().set(Option::times, false);
    }

    void start(const std::string& steps = "") {
        c().perform(VeltoAction::started, 0);
        run(steps);
        controls().takeCalls();
    }

    // The calls that are not part of a render.
    static std::vector<std::string> requests(const std::vector<std::string>& calls) {
        std::vector<std::string> kept;
        for (const std::string& call : calls) {
            for (const char* prefix : {"activate", "observe", "show", "hide", "quit", "reports", "shortcuts"})
                if (call.rfind(prefix, 0) == 0) kept.push_back(call);
        }
        return kept;
    }

    static size_t renders(const std::vector<std::string>& calls) {
        // A render makes exactly one begin call, so counting those counts the renders.
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string& call) { return call.rfind("begin", 0) == 0; });
    }
};

TEST_F(Actions, RightAfterCreationNothingIsSetAndNothingIsAsked) {
    EXPECT_EQ(history(), "-, current none");
    EXPECT_FALSE(c().settings() || c().appPage() || c().blocked() || c().failed() || c().conflict() ||
                 c().loginFailed() || c().activeApp() || c().focused());
    EXPECT_THAT(c().hotkeys(), ElementsAre(std::pair{Direction::back, std::string("Back      Alt + [")},
                                           std::pair{Direction::forward, std::string("Forward      Alt + ]")}));
    EXPECT_TRUE(c().restoration().x11);
    EXPECT_THAT(controls().calls, IsEmpty());
    // Excluded list or not, no active application is no excluded one.
    preferences().toggle(AppIdentity("A", "A"));
    // The toggle above put A on the excluded list, so the list is not empty when the question is
    // asked.
    EXPECT_FALSE(c().isActiveAppExcluded());
}

// Each option's button in the settings view switches its own option and no other, both
// ways, and the view comes back with that button's new check mark.
TEST_F(Actions, EachOptionsButtonSwitchesThatOptionAloneBothWays) {
    start();
    c().perform(VeltoAction::settings, 0);
    const std::pair<VeltoAction, Option> buttons[] = {
        {VeltoAction::toggleTimes, Option::times},         {VeltoAction::toggleNames, Option::names},
        {VeltoAction::toggleShortcuts, Option::shortcuts}, {VeltoAction::toggleMouse, Option::mouse},
        {VeltoAction::toggleRestore, Option::restore},
    };
    // SetUp turned times off, so its first click adds the check mark and the second removes it; an
    // option that starts on goes the other way round. The expected mark is therefore derived from
    // the value before the click.
    for (const auto& [action, option] : buttons) {
        for (int click = 1; click <= 2; ++click) {
            SCOPED_TRACE(actionName(action) + " click " + std::to_string(click));
            std::map<Option, bool> before;
            for (Option other : allOptions) before[other] = preferences()[other];
            // Dropping the earlier calls makes sure the button found below was drawn by this
            // click.
            controls().takeCalls();
            c().perform(action, 0);
            for (Option other : allOptions)
                EXPECT_EQ(preferences()[other], other == option ? !before[other] : before[other]) << rawValue(other);
            EXPECT_THAT(controls().takeCalls(), Contains("button " + std::string(label(option)) + " -> " +
                                                         actionName(action) + (before[option] ? "" : " [x]")));
        }
    }
}

TEST_F(Actions, BackOverADestroyedWindowTriesTheNextEarlierVisitAtOnce) {
    // The visits are A1, B2 and C3, and B's window vanishes without an event, so the controller
    // learns of it only when activation fails.
    start("A B C x:B");
    c().perform(VeltoAction::back, 0);
    // Window ids are letter codes: 66 is B, which fails, and 65 is A, which succeeds, both within
    // one back action.
    EXPECT_THAT(requests(controls().takeCalls()), ElementsAre("activate 66", "activate 65"));
    // The failed visit is gone, and A1 is only the target: the current visit stays at 3 until an
    // observe reports that A has the focus.
    EXPECT_EQ(history(), "A1 C3, current 3, target 1");
    run("o");
    EXPECT_EQ(history(), "A1 C3, current 1");
}

TEST_F(Actions, BackEndsWhenNoEarlierVisitIsLeft) {
    start("A B C x:A x:B");
    c().perform(VeltoAction::back, 0);
    std::vector<std::string> calls = controls().takeCalls();
    // Both earlier windows are gone, so each attempt fails and removes its visit until C3 is the
    // only one left.
    EXPECT_THAT(requests(calls), ElementsAre("activate 66", "activate 65"));
    EXPECT_EQ(renders(calls), 2u);  // once after each failed activation
    EXPECT_EQ(history(), "C3, current 3");
    c().perform(VeltoAction::back, 0);
    // With nothing earlier to go to, back does not even render.
    EXPECT_THAT(controls().takeCalls(), IsEmpty());
}

TEST_F(Actions, BackToAVisitOfTheWindowLastObservedArrivesWithoutAFocusEvent) {
    // Closing B keeps both visits of A while restoring is on.
    start("A B A c:B");
    EXPECT_EQ(history(), "A1 A3, current 3");
    // The target A1 is the same window as the current A3. It already has the focus, so no focus
    // change will follow, and the controller has to observe by itself. That is why the current
    // visit becomes 1 without an o step.
    c().perform(VeltoAction::back, 0);
    EXPECT_THAT(requests(controls().takeCalls()), ElementsAre("activate 65", "observe"));
    EXPECT_EQ(history(), "A1 A3, current 1");
}

TEST_F(Actions, SelectNavigatesOnceAndHidesThePopover) {
    start("A B C x:A");
    c().perform(VeltoAction::select, 1);
    // Unlike back, select does not move on to another visit when activation fails: visit 1 is
    // dropped and the current one stays.
    EXPECT_THAT(requests(controls().takeCalls()), ElementsAre("hide", "activate 65"));
    EXPECT_EQ(history(), "B2 C3, current 3");
    // A sequence that is no longer in the history only hides the popover.
    c().perform(VeltoAction::select, 1);
    EXPECT_THAT(controls().takeCalls(), ElementsAre("hide"));
}

TEST_F(Actions, WhileBlockedBackForwardAndSelectDoNothingAndThePopoverStaysOpen) {
    start("A B");
    c().perform(VeltoAction::app, 0);  // exclude B, the active application
    ASSERT_TRUE(c().blocked());
    controls().takeCalls();
    // A1 is still in the history after B is excluded, so select and back both have a visit to go
    // to and only the block holds them back. The missing hide call shows that the popover stays
    // open.
    c().perform(VeltoAction::select, 1);
    c().perform(VeltoAction::back, 0);
    c().perform(VeltoAction::forward, 0);
    EXPECT_THAT(controls().takeCalls(), IsEmpty());
}

TEST_F(Actions, ClosedOfAWindowThatIsNotFocusedKeepsTheFocus) {
    start("A B");
    // The closed action carries a window id, and only the id of the focused window may clear the
    // focus. Closing A removes its visit but leaves B focused.
    run("c:A");
    EXPECT_EQ(history(), "B2, current 2");
    ASSERT_TRUE(c().focused());
    EXPECT_EQ(c().focused()->id(), 'B');
    run("c:B");
    EXPECT_FALSE(c().focused());
}

TEST_F(Actions, ClosedPrunesTheSavedFrames) {
    start("A B A");
    // A frame is saved when a visit is left and is keyed by the visit's sequence, so the current
    // A3 has none yet.
    EXPECT_EQ(c().restoration().frames.size(), 2u);  // A1 and B2 were left
    run("c:B");
    // Closing B removes visit 2 and its frame with it; frame 1 belongs to A, which is still open.
    EXPECT_EQ(c().restoration().frames.size(), 1u);
    EXPECT_TRUE(c().restoration().frames.contains(1));
}

TEST_F(Actions, TickTracksOnlyTheFocusedWindowWithRestoringOn) {
    struct Case {
        const char* name;
        // Runs after A and B were visited, so B, window 66, is the focused one when the case
        // changes something.
        std::function<void(Actions&)> setUp;
        std::vector<std::string> desktopCalls;  // of the window-state fake, on the main thread
    };
    const std::vector<Case> cases = {
        {"restore off", [](Actions& t) { t.preferences().set(Option::restore, false); }, {}},
        {"nothing focused", [](Actions& t) { t.run("-"); }, {}},
        {"focus moved", [](Actions&) { desktop().focused = false; }, {"focused 66"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // SetUp runs once for the whole test, so each case has to clear the fakes and build its
        // own controller.
        controls().reset();
        desktop().reset();
        // The store outlives the controller, and the first case switches this option off in it.
        preferences().set(Option::restore, true);
        make();
        start("A B");
        each.setUp(*this);
        std::string before = history();
        // Visiting A and B leaves work for the worker; it has to finish before the calls are
        // dropped, or it would be counted as the tick's.
        c().restoration().memory->drain();
        desktop().takeCalls();
        controls().takeCalls();
        run("t");
        // Waits for whatever the tick queued, so that a missing capture means none was asked for.
        // In the moved-focus case the question about window 66 is asked, and the negative answer
        // ends the tick.
        c().restoration().memory->drain();
        EXPECT_THAT(desktop().takeCalls(), ElementsAreArray(each.desktopCalls));
        EXPECT_THAT(controls().takeCalls(), IsEmpty());
        EXPECT_EQ(history(), before);
    }
    // Tracking: the focus is asked for the window's exact id and a tab sample captures it
    // on the visit worker.
    controls().reset();
    desktop().reset();
    preferences().set(Option::restore, true);
    make();
    start("A B");
    c().restoration().memory->drain();
    desktop().takeCalls();
    run("t");
    c().restoration().memory->drain();
    std::vector<std::string> calls = desktop().takeCalls();
    // Calling front() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "focused 66");
    // The process id is 100 plus the letter code, so 100 + 66 gives 166 for B.
    EXPECT_THAT(calls, Contains("capture 166 B"));
    ASSERT_TRUE(c().focused());
}

TEST_F(Actions, WindowIdsReachTheDesktopLayerExactlyAs32Bits) {
    // This is 4294967295, which turns into -1 if it passes through a signed 32-bit integer on the
    // way.
    constexpr uint32_t highest = std::numeric_limits<uint32_t>::max();
    start("A");
    // The scenario steps know only capital letters, so this window is placed in the fake by hand,
    // both as the active one and in the table of existing windows.
    controls().active = ActiveWindow{highest, 7, std::string("Wide"), "Wide"};
    controls().windows[highest] = *controls().active;
    // The o step records the wide window as visit 2 and B becomes visit 3, so back leads to the
    // wide window.
    run("o B");
    c().perform(VeltoAction::back, 0);
    EXPECT_THAT(controls().takeCalls(), Contains("activate " + std::to_string(highest)));
    run("o");
    // Compared in 64 bits, so an id widened with its sign would show up as a different number.
    EXPECT_EQ(c().focused()->id(), uint64_t{highest});
    c().restoration().memory->drain();
    desktop().takeCalls();
    run("t");
    c().restoration().memory->drain();
    EXPECT_THAT(desktop().takeCalls(), Contains("focused " + std::to_string(highest)));
}

TEST_F(Actions, RestoreToggleBothWaysForgetsStatesFramesAndTabs) {
    start("A B A");
    c().restoration().memory->drain();
    // Without saved frames and captures at this point, the checks for emptiness below would prove
    // nothing.
    ASSERT_EQ(c().restoration().frames.size(), 2u);
    ASSERT_GT(desktop().live, 0);  // the captures of the departed visits are stored
    c().perform(VeltoAction::toggleRestore, 0);
    c().restoration().memory->drain();
    EXPECT_FALSE(preferences()[Option::restore]);
    EXPECT_THAT(c().restoration().frames, IsEmpty());
    EXPECT_EQ(desktop().live, 0);

    // Switched on over states saved while the store said on: they go just the same.
    preferences().set(Option::restore, true);
    run("B A");
    c().restoration().memory->drain();
    ASSERT_FALSE(c().restoration().frames.empty());
    ASSERT_GT(desktop().live, 0);
    // The store now says off while frames and captures still exist, so the next toggle switches
    // the option on and has to clear them.
    preferences().set(Option::restore, false);
    c().perform(VeltoAction::toggleRestore, 0);
    c().restoration().memory->drain();
    EXPECT_TRUE(preferences()[Option::restore]);
    EXPECT_THAT(c().restoration().frames, IsEmpty());
    EXPECT_EQ(desktop().live, 0);
}

TEST_F(Actions, ShortcutsAreGrabbedExactlyWhileNothingBlocksAndTheOptionIsOn) {
    // Set before start(), because the started action already tries to grab the shortcuts.
    controls().shortcutsGrab = false;
    start();
    EXPECT_TRUE(c().conflict());
    c().perform(VeltoAction::toggleShortcuts, 0);  // off: released, which cannot fail
    EXPECT_THAT(requests(controls().takeCalls()), ElementsAre("shortcuts 0"));
    EXPECT_FALSE(c().conflict());
    // Switching back on tries the grab again, which still fails, so the conflict returns.
    c().perform(VeltoAction::toggleShortcuts, 0);
    EXPECT_TRUE(c().conflict());
    controls().shortcutsGrab = true;
    run("A");
    c().perform(VeltoAction::app, 0);  // the excluded active application blocks: released
    // The list also holds the calls made since the last takeCalls(), among them those of the
    // second toggle, so the release is only searched for.
    EXPECT_THAT(requests(controls().takeCalls()), Contains("shortcuts 0"));
    EXPECT_FALSE(c().conflict());
}

TEST_F(Actions, AppClickOutsideTheChoicesDoesNothing) {
    start("A");
    ASSERT_EQ(c().choices().size(), 1u);
    // One choice makes 0 the only valid number. 1 is the first past the end, and the largest value
    // would become -1 in a signed conversion and slip past a check of the upper bound alone.
    for (uint64_t datum : {uint64_t{1}, std::numeric_limits<uint64_t>::max()}) {
        c().perform(VeltoAction::app, datum);
        EXPECT_THAT(controls().takeCalls(), IsEmpty());
    }
    EXPECT_THAT(preferences().excluded(), IsEmpty());
    c().perform(VeltoAction::app, 0);
    EXPECT_EQ(preferences().excluded(), (std::map<std::string, std::string>{{"A", "A"}}));
    EXPECT_TRUE(c().blocked());
}

TEST_F(Actions, ViewsMoveAsTheButtonsSay) {
    start("A");
    // One step back from 0 would be -1, and the page stays at 0.
    c().perform(VeltoAction::previousPage, 0);  // no page shown: counts from page 0
    EXPECT_EQ(c().appPage(), 0);
    c().perform(VeltoAction::settings, 0);  // leaves the page for the view under it
    EXPECT_FALSE(c().appPage());
    EXPECT_FALSE(c().settings());
    c().perform(VeltoAction::settings, 0);
    EXPECT_TRUE(c().settings());
    c().perform(VeltoAction::apps, 0);
    EXPECT_EQ(c().appPage(), 0);
    // The page was opened over the settings view this time, so leaving it uncovers the settings
    // instead of closing them.
    c().perform(VeltoAction::settings, 0);
    EXPECT_FALSE(c().appPage());
    EXPECT_TRUE(c().settings());
    c().perform(VeltoAction::clear, 0);
    EXPECT_FALSE(c().settings());
    // With no page shown this counts from 0 to 1, which is past the only page and is brought back
    // to 0.
    c().perform(VeltoAction::nextPage, 0);
    EXPECT_EQ(c().appPage(), 0);  // one page of one application
}

TEST_F(Actions, ClearKeepsOnlyTheCurrentVisitAndForgetsEveryState) {
    start("A B C");
    c().perform(VeltoAction::clear, 0);
    c().restoration().memory->drain();
    // The kept visit is not renumbered.
    EXPECT_EQ(history(), "C3, current 3");
    EXPECT_THAT(c().restoration().frames, IsEmpty());
    EXPECT_EQ(desktop().live, 0);
}

TEST_F(Actions, AReportWithoutApplicationLeavesNoActiveApplication) {
    start("A B");
    c().perform(VeltoAction::app, 0);
    ASSERT_TRUE(c().blocked());
    run("-");
    EXPECT_FALSE(c().activeApp());
    EXPECT_FALSE(c().blocked());
    EXPECT_FALSE(c().focused());
    // Excluding B removed visit 2, yet the current number stays 2 although no visit has it.
    EXPECT_EQ(history(), "A1, current 2");
}

TEST_F(Actions, TwoEqualReportsRenderOnce) {
    start("A");
    run("o");
    // The list is complete: the active window is asked for, but no mouse or begin call follows, so
    // nothing was redrawn.
    EXPECT_THAT(controls().takeCalls(), ElementsAre("observe"));
}

TEST_F(Actions, PausedObservesNothingUntilResumed) {
    start("A");
    c().perform(VeltoAction::pause, 0);
    EXPECT_FALSE(c().activeApp());
    EXPECT_TRUE(c().blocked());
    controls().takeCalls();
    // The step makes B the active window in the fake, but the paused controller does not even ask
    // for it.
    run("B");
    EXPECT_THAT(controls().takeCalls(), IsEmpty());
    c().perform(VeltoAction::pause, 0);
    // Resuming grabs the shortcuts first and then observes, which is how B gets its visit although
    // its own report was ignored.
    EXPECT_THAT(requests(controls().takeCalls()), ElementsAre("shortcuts 1", "observe"));
    EXPECT_EQ(history(), "A1 B2, current 2");
}

TEST_F(Actions, StartedAppliesTheLaunchAtLoginDefault) {
    c().perform(VeltoAction::started, 0);
    EXPECT_THAT(login->writes, ElementsAre(true));
    EXPECT_FALSE(c().loginFailed());

    // The login item holds on to the script it was built with, so a new script takes effect only
    // through make().
    login = std::make_shared<LoginScript>();
    login->writeFails = true;
    // The store is shared with the first controller, so the default has to be marked as not
    // applied for the second start to try it again.
    store->set(LoginItem::defaultAppliedKey, false);
    make();
    c().perform(VeltoAction::started, 0);
    EXPECT_TRUE(c().loginFailed());
    c().perform(VeltoAction::settings, 0);
    EXPECT_THAT(rendered(), Contains("label Couldn\u2019t change launch at login. Check your system settings."));
}

TEST_F(Actions, LoginSwitchesTheEntryAndASuccessClearsTheFailure) {
    login->state = LoginState::enabled;
    login->writeFails = true;
    start();
    c().perform(VeltoAction::login, 0);
    EXPECT_TRUE(c().loginFailed());
    login->writeFails = false;
    c().perform(VeltoAction::login, 0);
    EXPECT_FALSE(c().loginFailed());
    // The entry was already enabled, so starting wrote nothing. The failed write left it enabled,
    // which is why the second click asks for false again; after that success the third click asks
    // for true.
    EXPECT_THAT(login->writes, ElementsAre(false, false));
    c().perform(VeltoAction::login, 0);
    EXPECT_THAT(login->writes, ElementsAre(false, false, true));
}

TEST_F(Actions, ReportsQuitAndUnknownCodes) {
    // Declared before the environment variable that names it, so it is destroyed after the
    // variable has been restored.
    TemporaryDirectory state;
    ScopedEnvironment stateHome("XDG_STATE_HOME", state.path().string());
    start();
    c().perform(VeltoAction::reports, 0);
    EXPECT_THAT(controls().takeCalls(), ElementsAre("hide", "reports " + CrashReports::directory().string()));
    c().perform(VeltoAction::quit, 0);
    EXPECT_THAT(controls().takeCalls(), ElementsAre("quit"));
    // A code without an action is ignored: no request and no render.
    c().perform(static_cast<VeltoAction>(22), 0);
    EXPECT_THAT(controls().takeCalls(), IsEmpty());
}

TEST_F(Actions, TheProcessWideCallbacksReachTheController) {
    // These free functions find the controller through the registration that make() did.
    performAction(VeltoAction::started, 0);
    EXPECT_THAT(requests(controls().takeCalls()), Contains("observe"));
    preferences().toggle(AppIdentity("X", "X"));
    EXPECT_TRUE(wantsTitle("A"));
    EXPECT_FALSE(wantsTitle("X"));
    EXPECT_FALSE(wantsTitle(nullptr));
    windowReported(66, 0, "B", "");  // an untitled window takes its application's name
    EXPECT_EQ(history(), "B1, current 1");
    // Only the registration goes, as the fixture still owns the controller. From here on the
    // callbacks have to cope with having none, and the last call passes simply by returning.
    setProcessController(nullptr);
    EXPECT_FALSE(wantsTitle("A"));
    performAction(VeltoAction::back, 0);
}

}  // namespace
}  // namespace velto::test
