/*
 * Runs small scripts of observations, navigation requests, time steps and removals against a
 * window history, and compares the result words, the visits left and, where given, the last
 * transition with expected text. The scripts sit in tables, one per area, and one parameterised
 * test hands a row to a fresh Runner. The Runner holds the history and the last transition between
 * steps, so a step depends on those before it in its row. Plain tests at the end cover the full
 * capacity, visit times, application identity and the visits a transition carries.
 */
#include "core/window_history.h"

#include <gtest/gtest.h>

#include "tests/core/history_script.h"

namespace velto {
namespace {

using script::Runner;

struct Case {
    const char* name;
    const char* steps;
    const char* results;     // one word per step
    const char* history;     // the history afterwards
    const char* transition;  // of the last observation; nullptr: not checked
    // Last and defaulted, so that only rows about capacity need to name it.
    std::int64_t capacity = HistoryLimits::capacity;
};

// GoogleTest finds this by argument-dependent lookup and prints the name and the script of a
// failing row instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name << ": " << c.steps; }

class HistoryScenario : public ::testing::TestWithParam<Case> {};

TEST_P(HistoryScenario, LeavesTheExpectedHistory) {
    const Case& c = GetParam();
    Runner runner(c.capacity);
    EXPECT_EQ(runner.run(c.steps), c.results);
    EXPECT_EQ(script::describe(runner.history), c.history);
    // The text "none" is an expectation of its own: the last observation must have made no
    // transition.
    if (c.transition) {
        EXPECT_EQ(script::describe(runner.transition), c.transition);
    }
}

// The menu shows at most six visits and starts three before the selected one, moved as needed to
// stay inside the list. With eight visits and 8 selected, the start would be index 7 - 3 = 4, but
// only index 2 leaves six rows, so C3 to H8 appear; after r2, 1 - 3 is raised to 0. A pending
// target counts as selected, ahead of the current visit, for back and forward too. When the
// current visit is closed, its number 5 stays selected and the menu is placed around the gap.
const Case kQueries[] = {
    {"new history answers nothing", "s < > m r1", "- - - - -", "-, current none", nullptr},
    {"new history ignores no window", "-", "F", "-, current none", "none"},
    {"new history survives every removal", "c:A k:A clear forget x:A", ". . . . .", "-, current none", nullptr},
    {"first window becomes visit 1", "A", "T", "A1, current 1", "from - to -"},
    {"back and forward from the current visit", "A B E < > r1 > <", "T T T B2 - A B2 -",
     "A1 B2 E3, current 3, target 1", nullptr},
    {"menu of a short history is whole", "A B E m", "T T T A1,B2,E3", "A1 B2 E3, current 3", nullptr},
    {"menu at the end stays full", "A B C D E F G H m", "T T T T T T T T C3,D4,E5,F6,G7,H8",
     "A1 B2 C3 D4 E5 F6 G7 H8, current 8", nullptr},
    {"menu starts at the selected visit near the start", "A B C D E F G H r2 m", "T T T T T T T T B A1,B2,C3,D4,E5,F6",
     "A1 B2 C3 D4 E5 F6 G7 H8, current 8, target 2", nullptr},
    {"menu keeps three visits before the selected one", "A B C D E F G H I J r6 m",
     "T T T T T T T T T T F C3,D4,E5,F6,G7,H8", "A1 B2 C3 D4 E5 F6 G7 H8 I9 J10, current 10, target 6", nullptr},
    {"menu around a dangling selected visit", "A B C D E F G H r5 +1 E c:E m s",
     "T T T T T T T T E . T . B2,C3,D4,F6,G7,H8 5", "A1 B2 C3 D4 F6 G7 H8, current 5", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Queries, HistoryScenario, ::testing::ValuesIn(kQueries));

// Numbers go on counting when old visits fall out: at capacity 3 the fourth window leaves B2 E3
// D4. A new title for the current window replaces the stored window under the same number, but not
// once the visit has a tab. A window seen earlier in the list is not reused: A B A B:x ends in
// visit 4. Focusing a new window while at visit 2 of three removes visit 3 and takes number 4.
const Case kObservations[] = {
    {"capacity below one keeps one visit", "A B E <", "T T T -", "E3, current 3", nullptr, 0},
    {"negative capacity keeps one visit", "A B", "T T", "B2, current 2", nullptr, -5},
    {"small capacity drops the oldest", "A B E D", "T T T T", "B2 E3 D4, current 4", nullptr, 3},
    {"same window unchanged", "A A", "T F", "A1, current 1", nullptr},
    {"same window with a new title replaces it", "A B B:x", "T T T", "A1 B2[x], current 2", "none"},
    {"a title change of another window is a new visit", "A B A B:x", "T T T T", "A1 B2 A3 B4[x], current 4",
     "from A3 to -"},
    {"current window with a tab is left to tab sampling", "A TA A:x", "T T F", "A1(1), current 1", nullptr},
    {"no window without a navigation", "A -", "T F", "A1, current 1", "none"},
    {"focusing another window drops the forward part", "A B E r2 B D", "T T T B T T", "A1 B2 D4, current 4",
     "from B2 to -"},
};
INSTANTIATE_TEST_SUITE_P(Observations, HistoryScenario, ::testing::ValuesIn(kObservations));

// A request only sets the target; the current visit moves when the target's window is observed.
// Before 0.9 has passed, another window or none returns F: E at 0.89 is ignored, while at 0.90 the
// target is dropped. The target is matched ahead of the deadline, so B at 5 still arrives. A new
// request restarts the time: with r1 at 0.5, E at 1.0 is only 0.5 after it. An interruption
// outlives a request abandoned on no window, so the next visit names no departed one.
const Case kNavigation[] = {
    {"navigation ignores other windows, then arrives", "A B E < r2 < +0.5 E +0.1 B", "T T T B2 B A1 . F . T",
     "A1 B2 E3, current 2", "from E3 to B2"},
    {"a target that never arrives is dropped at the deadline", "A B E r2 +0.89 E +0.01 E", "T T T B . F . T",
     "A1 B2 E3, current 3", "none"},
    {"an abandoned navigation has no destination", "A B E r2 +0.9 E r1 +1 D", "T T T B . T A . T",
     "A1 B2 E3 D4, current 4", "from E3 to -"},
    {"a late arrival still arrives", "A B E r2 +5 B", "T T T B . T", "A1 B2 E3, current 2", "from E3 to B2"},
    {"no window during a navigation", "A B r1 +0.5 - +0.4 -", "T T A . F . T", "A1 B2, current 2", "none"},
    {"abandoning on no window keeps the interruption", "A B i r1 +1 - A", "T T . A . T T", "A1 B2 A3, current 3",
     "from - to -"},
    {"without the interruption the departed visit is named", "A B r1 +1 - A", "T T A . T T", "A1 B2 A3, current 3",
     "from B2 to -"},
    {"a later request replaces the target and renews the deadline", "A B E r2 +0.5 r1 +0.5 E +0.5 A",
     "T T T B . A . F . T", "A1 B2 E3, current 1", "from E3 to A1"},
    {"requesting the current visit arrives without a transition", "A B r2 B", "T T B T", "A1 B2, current 2", "none"},
    {"arrival does not update the stored window", "A B r1 A:x", "T T A T", "A1 B2, current 1", "from B2 to A1"},
};
INSTANTIATE_TEST_SUITE_P(Navigation, HistoryScenario, ::testing::ValuesIn(kNavigation));

// Closing with c: merges equal neighbours that the removal brings together into the later one, and
// current and target follow it: A1 B2 A3 without B becomes A3. With k: both stay. If the current
// visit itself goes, its number remains as a gap. The next window is compared with the visit just
// before the gap, then with the one just after it: between A1 and A3, A picks A1. If neither
// matches, what followed the gap is dropped and a new visit added, so B:x leaves A1 B4.
const Case kClosing[] = {
    {"closing the target's window drops the target", "A B E r2 c:B", "T T T B .", "A1 E3, current 3", nullptr},
    {"closing an unknown window merges nothing", "A B A k:B c:Z", "T T T . .", "A1 A3, current 3", nullptr},
    {"revisits merge into the latest", "A B A c:B", "T T T .", "A3, current 3", nullptr},
    {"current follows a merged revisit", "A B A r1 A c:B", "T T T A T .", "A3, current 3", nullptr},
    {"target follows a merged revisit", "A B A r1 c:B", "T T T A .", "A3, current 3, target 3", nullptr},
    {"revisits kept on request", "A B A r1 A k:B", "T T T A T .", "A1 A3, current 1", nullptr},
    {"closing the current window leaves it dangling", "A B E c:E s < > m", "T T T . 3 B2 - A1,B2", "A1 B2, current 3",
     nullptr},
    {"the back neighbour of a dangling current is taken", "A B E c:E B", "T T T . T", "A1 B2, current 2",
     "from - to -"},
    {"a farther window after a close is a new visit", "A B E c:E A", "T T T . T", "A1 B2 A4, current 4", "from - to -"},
    {"the neighbour rule looks back first", "A B A r2 B k:B A", "T T T B T . T", "A1 A3, current 1", nullptr},
    {"no neighbour of that window: a new visit without the forward part", "A B A r2 B k:B B:x", "T T T B T . T",
     "A1 B4[x], current 4", nullptr},
    {"then the forward neighbour", "A B C r2 B k:B C", "T T T B T . T", "A1 C3, current 3", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Closing, HistoryScenario, ::testing::ValuesIn(kClosing));

// Unlike closing, exclusion keeps the duplicate that is current: X1 Y2 X3 at visit 1 leaves X1. It
// also drops the target and interrupts even when nothing matched, so the next observation names no
// departed visit, but the one after it does. Forgetting tabs merges visits that differed only by
// tab and takes a removed target with it. Clearing keeps the current visit without its tab, and
// the numbering, so D becomes 4 after B2; after an interruption or with a dangling current it
// keeps nothing.
const Case kRemovals[] = {
    {"exclusion keeps the later of two duplicates", "X Y X x:Y", "T T T .", "X3, current 3", nullptr},
    {"exclusion keeps the current duplicate", "X Y X r1 X x:Y", "T T T X T .", "X1, current 1", nullptr},
    {"exclusion keeps the earlier one around a dangling current", "X Y X r2 Y x:Y", "T T T Y T .", "X1, current 2",
     nullptr},
    {"exclusion drops the target and interrupts", "A B E r2 x:Z D", "T T T B . T", "A1 B2 E3 D4, current 4",
     "from - to -"},
    {"the next observation ends the interruption", "A B x:Z C D", "T T . T T", "A1 B2 C3 D4, current 4",
     "from C3 to -"},
    {"exclusion leaves equal windows alone when nothing was removed", "A B A k:B x:Z", "T T T . .", "A1 A3, current 3",
     nullptr},
    {"forgetting tabs keeps the current duplicate", "A TA TA B r2 A forget", "T T T T A T .", "A2 B3, current 2",
     nullptr},
    {"forgetting tabs keeps the later one otherwise", "A TA TA B r1 A forget", "T T T T A T .", "A1 B3, current 1",
     nullptr},
    {"forgetting tabs drops a removed target", "A TA TA B r2 A r1 forget", "T T T T A T A .", "A2 B3, current 2",
     nullptr},
    {"forgetting tabs leaves equal visits without tabs", "A B A k:B forget", "T T T . .", "A1 A3, current 3", nullptr},
    {"clearing keeps the current visit and the numbering", "A B E r2 B TB clear D", "T T T B T T . T",
     "B2 D4, current 4", nullptr},
    {"clearing after an interruption empties the history", "A B E i clear", "T T T . .", "-, current none", nullptr},
    {"clearing with a dangling current empties it", "A B E c:E clear D", "T T T . . T", "D4, current 4", nullptr},
    {"clearing drops a pending target", "A B E r1 clear", "T T T A .", "E3, current 3", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Removals, HistoryScenario, ::testing::ValuesIn(kRemovals));

// Distinct ids make each observation a new visit, so 101 of them go one past the limit and numbers
// 2 to 101 stay.
TEST(WindowHistory, TheHundredAndFirstWindowDropsTheFirstVisit) {
    WindowHistory history(HistoryLimits::capacity);
    for (std::uint64_t id = 1; id <= 101; ++id) {
        ASSERT_TRUE(history.observe(Window(id, "app", "window"), script::wallClock(0), 0));
    }
    ASSERT_EQ(history.visits().size(), 100u);
    EXPECT_EQ(history.visits().front().sequence(), 2);
    EXPECT_EQ(history.visits().back().sequence(), 101);
}

TEST(WindowHistory, ATitleChangeKeepsSequenceAndTime) {
    Runner runner;
    // The title changes 3 later, yet the visit keeps the time of its first observation; only the
    // window inside it is replaced.
    runner.run("A +3 A:x");
    ASSERT_EQ(runner.history.visits().size(), 1u);
    const Visit& visit = runner.history.visits().front();
    EXPECT_EQ(visit.window(), script::window('A', "x"));
    EXPECT_EQ(visit.time(), script::wallClock(0));
}

// An application is matched by its applicationID, or by its name when that is missing or empty. So
// org.files removes window 1 but not window 2, which is also called Files, and the empty ID of
// window 3 lets Mail match.
TEST(WindowHistory, ExcludesByApplicationIdentity) {
    WindowHistory history(10);
    auto at = script::wallClock(0);
    history.observe(Window(1, "Files", "a", 1, "org.files"), at, 0);
    history.observe(Window(2, "Files", "b", 2), at, 0);
    history.observe(Window(3, "Mail", "c", 3, ""), at, 0);
    history.exclude({"org.files", "Mail"});
    ASSERT_EQ(history.visits().size(), 1u);
    EXPECT_EQ(history.visits().front().window().id(), 2u);
}

TEST(VisitTransition, ArrivalCarriesBothVisits) {
    Runner runner;
    runner.run("A B r1");
    // Copied after the request but before the arrival, so the two states differ in their current
    // visit: 2 before, 1 after.
    WindowHistory before = runner.history;
    runner.run("A");
    auto transition = VisitTransition::make(before, runner.history);
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->departed(), before.currentVisit());
    EXPECT_EQ(transition->destination(), runner.history.currentVisit());
}

}  // namespace
}  // namespace velto
