// Each popover the controller builds, as the whole list of calls one render makes, for the
// states whose rendering has its own rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/app/glue/controller_fixture.h"

namespace velto::test {
namespace {

// Checks complete popovers: each case brings a controller into one state and lists, in order, all
// calls that a single render of that state makes. The parameterised test runs the case's setUp,
// lets rendered() drop the calls made so far and render once more, and compares the result with
// the expected list after expand() has filled in the visit times. A separate test at the end
// follows a click on a later page of applications through to the exclusion. The cases are built
// during static initialisation, before any fixture exists, so their setup steps receive the
// fixture as an argument.
struct RenderCase {
    const char* name;
    std::function<void(ControllerTest&)> setUp;
    // The texts may hold {tN}, which can be replaced only after setUp has run, since the visits do
    // not exist before.
    std::vector<std::string> calls;
    // The excluded-apps page stored by the render; none when no page is shown.
    std::optional<int64_t> appPage = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RenderCase. A failure then shows the case's name.
void PrintTo(const RenderCase& state, std::ostream* out) { *out << state.name; }

// Has to be defined before the cases: their initialisers call settingsView(), which reads this
// list, and objects in one source file are initialised in the order of their definition.
const std::vector<std::string> allOptionsOn = {
    "button Show visit times -> toggleTimes [x]",       "button Show app names -> toggleNames [x]",
    "button Keyboard shortcuts -> toggleShortcuts [x]", "button Mouse side buttons -> toggleMouse [x]",
    "button Restore window state -> toggleRestore [x]",
};

// Completes a settings view from the calls that differ between states: the head, then the five
// options, all on, then the three closing buttons. It fits only cases that leave the options at
// their defaults.
std::vector<std::string> settingsView(std::vector<std::string> head) {
    head.insert(head.end(), allOptionsOn.begin(), allOptionsOn.end());
    for (const char* last :
         {"button Show Crash Reports -> reports", "button Clear History -> clear", "button Quit Velto -> quit"})
        head.push_back(last);
    return head;
}

// The calls made here need not be dropped, because rendered() does that before its own render.
void start(ControllerTest& t, const std::string& steps = "") {
    t.c().perform(VeltoAction::started, 0);
    t.run(steps);
}

// The two numbers of the mouse line follow back and forward of the begin line as long as the mouse
// option is on; the last case switches it off and gets 0 0 while back is still 1.
const std::vector<RenderCase> cases = {
    {"MiddleOfThreeVisitsWithShortcutHeadings",
     [](ControllerTest& t) { start(t, "A B C < o"); },
     {"mouse 1 1", "begin back=1 forward=1 paused=0", "button Velto -> settings", "button Pause Tracking -> pause",
      "app Exclude B #0", "label Back      Alt + [", "row 1 \"A\" \"A\" \"{t1}\" names",
      "row 2 \"B\" \"B\" \"{t2}\" current names", "label Forward      Alt + ]", "row 3 \"C\" \"C\" \"{t3}\" names"}},
    {"Paused",
     [](ControllerTest& t) {
         start(t, "A B");
         // Both visits exist, yet a paused popover shows no rows and offers neither direction.
         t.c().perform(VeltoAction::pause, 0);
     },
     {"mouse 0 0", "begin back=0 forward=0 paused=1", "button Tracking paused -> settings",
      "button Resume Tracking -> pause"}},
    {"ActiveApplicationExcluded",
     [](ControllerTest& t) {
         start(t, "A B");
         // A1 is still in the history, but the block hides the rows. The application's own button
         // remains, so that it can be included again.
         t.c().perform(VeltoAction::app, 0);  // the button of the active application
     },
     {"mouse 0 0", "begin back=0 forward=0 paused=0", "button Velto -> settings", "button Pause Tracking -> pause",
      "app Include B #0"}},
    {"EmptyHistory",
     [](ControllerTest& t) {
         // Set before the start, whose own observe would otherwise have a window to record.
         controls().active = ActiveWindow{};
         start(t);
     },
     {"mouse 0 0", "begin back=0 forward=0 paused=0", "button Velto -> settings", "button Pause Tracking -> pause",
      "label Switch windows to start your history."}},
    {"FailedNavigationHidesTheShortcutConflict",
     [](ControllerTest& t) {
         controls().shortcutsGrab = false;
         // Back to A, but B keeps the focus past the activation timeout.
         start(t, "A B < B +1 B");
     },
     {"mouse 1 0", "begin back=1 forward=0 paused=0", "button Velto -> settings",
      "label Couldn\u2019t focus that window.", "button Pause Tracking -> pause", "app Exclude B #0", "label Back",
      "row 1 \"A\" \"A\" \"{t1}\" names", "row 2 \"B\" \"B\" \"{t2}\" current names"}},
    {"SettingsViewWhilePaused",
     [](ControllerTest& t) {
         start(t, "A");
         t.c().perform(VeltoAction::pause, 0);
         t.c().perform(VeltoAction::settings, 0);
     },
     settingsView({"mouse 0 0", "begin back=0 forward=0 paused=1", "button \u2039  Velto -> settings",
                   // The default applied at the start turned launch at login on.
                   "button Launch at login -> login [x]", "button Excluded Apps -> apps"})},
    {"SettingsViewLaunchAtLoginUnavailableAndFailed",
     [](ControllerTest& t) {
         // Replaces the controller from SetUp, so it has to come before the start. In this state
         // the view has no login button.
         t.make(false);  // not run from the installed location
         start(t, "A");
         t.c().perform(VeltoAction::settings, 0);
         // Sent directly, as there is no button for it; the attempt fails and brings up the
         // message.
         t.c().perform(VeltoAction::login, 0);
     },
     settingsView({"mouse 0 0", "begin back=0 forward=0 paused=0", "button \u2039  Velto -> settings",
                   "label Couldn\u2019t change launch at login. Check your system settings.",
                   "button Excluded Apps -> apps"})},
    {"TimesAndNamesOff",
     [](ControllerTest& t) {
         t.preferences().set(Option::times, false);
         // Without this option the names mark is missing from the rows; the other option empties
         // the time text.
         t.preferences().set(Option::names, false);
         start(t, "A B");
     },
     {"mouse 1 0", "begin back=1 forward=0 paused=0", "button Velto -> settings", "button Pause Tracking -> pause",
      "app Exclude B #0", "label Back      Alt + [", "row 1 \"A\" \"A\" \"\"", "row 2 \"B\" \"B\" \"\" current"}},
    {"ShortcutGrabFailed",
     [](ControllerTest& t) {
         // No navigation fails here, so the shortcut message is shown, and the headings lose their
         // key names.
         controls().shortcutsGrab = false;
         t.preferences().set(Option::times, false);
         start(t, "A B C < o");
     },
     {"mouse 1 1", "begin back=1 forward=1 paused=0", "button Velto -> settings",
      "label Shortcuts unavailable. Another app may be using them.", "button Pause Tracking -> pause",
      "app Exclude B #0", "label Back", "row 1 \"A\" \"A\" \"\" names", "row 2 \"B\" \"B\" \"\" current names",
      "label Forward", "row 3 \"C\" \"C\" \"\" names"}},
    {"AppPageBeyondTheLast",
     [](ControllerTest& t) {
         start(t, "A B C D E F G H");
         t.c().perform(VeltoAction::apps, 0);
         // A page holds seven applications, so eight of them fill pages 0 and 1. Three clicks from
         // page 0 would lead to page 3 but end on page 1, where H is numbered from 0 again.
         for (int i = 0; i < 3; ++i) t.c().perform(VeltoAction::nextPage, 0);
     },
     {"mouse 1 0", "begin back=1 forward=0 paused=0", "button \u2039  Excluded Apps -> settings",
      "label Check an app to remove its history and skip it.", "app H #0", "button \u2039 Previous -> previousPage"},
     1},
    {"AppPageBelowTheFirstWithAnExcludedApp",
     [](ControllerTest& t) {
         start(t, "A B C D E F G H");
         // Changes only the store, so C is marked on the page without the click that would also
         // refresh the history.
         t.preferences().toggle(AppIdentity("C", "C"));
         t.c().perform(VeltoAction::previousPage, 0);
         t.c().perform(VeltoAction::previousPage, 0);
     },
     {"mouse 1 0", "begin back=1 forward=0 paused=0", "button \u2039  Excluded Apps -> settings",
      "label Check an app to remove its history and skip it.", "app A #0", "app B #1", "app C #2 [x]", "app D #3",
      "app E #4", "app F #5", "app G #6", "button Next \u203A -> nextPage"},
     0},
    {"AppPageWithoutApplications",
     [](ControllerTest& t) {
         controls().active = ActiveWindow{};
         start(t);
         // An empty list still counts as page 0, not as no page.
         t.c().perform(VeltoAction::apps, 0);
     },
     {"mouse 0 0", "begin back=0 forward=0 paused=0", "button \u2039  Excluded Apps -> settings",
      "label Switch apps to add them to this list."},
     0},
    {"MouseGrabFailing",
     [](ControllerTest& t) {
         // The render asks for the side buttons as usual and learns from the failed grab that it
         // has to show the message.
         controls().mouseGrab = false;
         t.preferences().set(Option::times, false);
         start(t, "A B");
     },
     {"mouse 1 0", "begin back=1 forward=0 paused=0", "button Velto -> settings",
      "label Mouse side buttons unavailable. Another app may be using them.", "button Pause Tracking -> pause",
      "app Exclude B #0", "label Back      Alt + [", "row 1 \"A\" \"A\" \"\" names",
      "row 2 \"B\" \"B\" \"\" current names"}},
    {"MouseOptionOffReleasesTheSideButtons",
     [](ControllerTest& t) {
         t.preferences().set(Option::times, false);
         start(t, "A B");
         t.c().perform(VeltoAction::toggleMouse, 0);
     },
     {"mouse 0 0", "begin back=1 forward=0 paused=0", "button Velto -> settings", "button Pause Tracking -> pause",
      "app Exclude B #0", "label Back      Alt + [", "row 1 \"A\" \"A\" \"\" names",
      "row 2 \"B\" \"B\" \"\" current names"}},
};

// Adds the parameter to the shared fixture instead of changing it, so the plain test below can use
// ControllerTest directly.
class RenderStates : public ControllerTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderStates, RenderIsExactlyTheseCalls) {
    GetParam().setUp(*this);
    EXPECT_THAT(rendered(), ::testing::ElementsAreArray(expand(GetParam().calls)));
    // Read after the render, because the render stores the page number it really showed.
    EXPECT_EQ(c().appPage(), GetParam().appPage);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, which binds the name of each case.
INSTANTIATE_TEST_SUITE_P(Controller, RenderStates, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The application buttons of a page stand for that page's applications only.
TEST_F(ControllerTest, AppClickOnAPageExcludesTheApplicationWithThatNumberOnIt) {
    start(*this, "A B C D E F G H");
    c().perform(VeltoAction::apps, 0);
    c().perform(VeltoAction::nextPage, 0);
    // H is alone on the second page, so number 0 now means H and no longer A.
    ASSERT_EQ(c().choices().size(), 1u);
    c().perform(VeltoAction::app, 0);
    // Only H may be listed; an index into the whole list of applications would have excluded A.
    EXPECT_EQ(preferences().excluded(), (std::map<std::string, std::string>{{"H", "H"}}));
    // The refresh removed its visits and rendered the page again, H now marked.
    EXPECT_EQ(history(), "A1 B2 C3 D4 E5 F6 G7, current 8");
    EXPECT_THAT(rendered(), ::testing::Contains("app H #0 [x]"));
}

}  // namespace
}  // namespace velto::test
