/*
 * Scripts of short steps are run against a window history, and the tables give the expected answer
 * to each step and the history left at the end. One parameterized test serves all the tables, so a
 * new case is a new row. The rows cover which visit a tab report changes, what closed tabs remove,
 * how long a restored tab is waited for, and which reports are ignored.
 */
#include <gtest/gtest.h>

#include "core/window_history.h"
#include "tests/core/history_script.h"

namespace velto {
namespace {

struct Case {
    const char* name;
    // TA reports a tab of window A. "=2" names the recognised tab, "/2" a closed one, ":x" the
    // title, and "@1" the visit it is meant for. "+0.2" moves the time, and r1 requests visit 1.
    const char* steps;
    // One mark per step: T or F for whether the history changed, a dot for a step without an
    // answer, and A for the requests used here.
    const char* results;
    // "A4[x](2)" would be visit 4 of window A with title x and tab 2. A new tab takes the number
    // of the visit that first showed it.
    const char* history;
};

// Has to stay in the namespace of Case, where GoogleTest finds it; otherwise a failing row is
// printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name << ": " << c.steps; }

class TabScenario : public ::testing::TestWithParam<Case> {};

TEST_P(TabScenario, LeavesTheExpectedHistory) {
    const Case& c = GetParam();
    script::Runner runner;
    EXPECT_EQ(runner.run(c.steps), c.results);
    EXPECT_EQ(script::describe(runner.history), c.history);
}

// In the last row the return to A1 also starts a wait for its tab 1, and "+1" lets that run out
// before the unrecognised tab adds A3 and drops B2. The row above needs no pause, since A1 had no
// tab to restore.
const Case kSwitches[] = {
    {"a first report gives the visit its own tab", "D A TA", "T T T", "D1 A2(2), current 2"},
    {"the recognised current tab changes nothing", "D A TA TA=2", "T T T F", "D1 A2(2), current 2"},
    {"an unrecognised tab is a new visit", "D A TA TA:x", "T T T T", "D1 A2(2) A3[x](3), current 3"},
    {"an earlier tab is a new visit with its identity", "D A TA TA:x TA=2", "T T T T T",
     "D1 A2(2) A3[x](3) A4(2), current 4"},
    {"a new title of the current tab is taken", "A TA TA:x=1", "T T T", "A1[x](1), current 1"},
    {"a recognised tab on a visit without one", "A B A TA=1", "T T T T", "A1 B2 A3(1), current 3"},
    {"a first report keeps the forward part", "A B r1 A TA", "T T A T T", "A1(1) B2, current 1"},
    {"a tab switch drops the forward part", "A TA B r1 A +1 TA:x", "T T T A T . T", "A1(1) A3[x](3), current 3"},
};
INSTANTIATE_TEST_SUITE_P(Switches, TabScenario, ::testing::ValuesIn(kSwitches));

// In the merge row, k:B removes the visit between A1(1) and A3(1), and the next report joins them
// into A3. Tab 9 belongs to no visit, so the merge is the whole change.
const Case kClosedTabs[] = {
    {"closing the current tab returns to the neighbour with the shown tab", "A TA TA TA=1/2", "T T T T",
     "A1(1), current 1"},
    {"the forward neighbour when the back one has another tab", "A TA TA TA r2 A TA=3/2", "T T T T A T T",
     "A1(1) A3(3), current 3"},
    {"closing the current tab without a match adds a visit", "A TA TA TA/2", "T T T T", "A1(1) A3(3), current 3"},
    {"closed tabs of other visits leave", "A TA TA B A TA=2/1", "T T T T T T", "A2(2) B3 A4(2), current 4"},
    {"visits of one tab that became neighbours merge", "A TA B A TA=1 k:B TA=1/9", "T T T T T . T", "A3(1), current 3"},
    // The recognised tab is the closed current one: its visit is gone, current dangles,
    // and the removal is still reported as a change.
    {"the recognised current tab reported closed", "A B TB TB=2/2", "T T T T", "A1, current 2"},
};
INSTANTIATE_TEST_SUITE_P(ClosedTabs, TabScenario, ::testing::ValuesIn(kClosedTabs));

// Returning to a visit with a tab makes reports of other tabs wait. Here tab 2 is still ignored
// 0.3 s after the arrival at A1 but accepted after 0.9 s.
const Case kRestoringTab[] = {
    {"reports of other tabs wait for the restored tab", "A TA TA B r1 +0.2 A +0.3 TA=2", "T T T T A . T . F",
     "A1(1) A2(2) B3, current 1"},
    {"the wait ends at its deadline", "A TA TA B r1 +0.2 A +0.9 TA=2", "T T T T A . T . T", "A1(1) A4(2), current 4"},
    {"the restored tab ends the wait", "A TA TA B r1 +0.2 A TA=1 TA=2", "T T T T A . T F T", "A1(1) A4(2), current 4"},
    {"the restored tab reported closed ends the wait", "A TA TA B r1 +0.2 A TA=2/1", "T T T T A . T T",
     "A2(2) B3, current 2"},
    {"an interruption ends the wait", "A TA TA B r1 +0.2 A i +0.1 TA=2", "T T T T A . T . . T",
     "A1(1) A4(2), current 4"},
    {"forgetting tabs ends the wait", "A TA B r1 A forget TA:x", "T T T A T . T", "A1[x](1) B2, current 1"},
};
INSTANTIATE_TEST_SUITE_P(RestoringTab, TabScenario, ::testing::ValuesIn(kRestoringTab));

// Each last step answers F and leaves the history alone. In the final row, visit 2 is still the
// current number, but c:B has removed the visit itself.
const Case kStaleReports[] = {
    {"a report for a visit no longer current", "A TA B TA@1", "T T T F", "A1(1) B2, current 2"},
    {"a report while a navigation is pending", "A B r1 TA", "T T A F", "A1 B2, current 2, target 1"},
    {"a report of another window", "A B TA@2", "T T F", "A1 B2, current 2"},
    {"a report for a dangling current visit", "A B c:B TB@2", "T T . F", "A1, current 2"},
};
INSTANTIATE_TEST_SUITE_P(StaleReports, TabScenario, ::testing::ValuesIn(kStaleReports));

}  // namespace
}  // namespace velto
