// GTK mode's history through the real program and real input: activations by the window
// manager become visits, Alt+[ / Alt+] and the mouse side buttons move through them, the
// bar's Back button goes back and a long press on it opens the popover.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <csignal>

#include "tests/app/gtk_session.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

using GtkModeNavigation = GtkModeTest;

TEST_F(GtkModeNavigation, ShortcutsAndSideButtonsMoveThroughTheVisitsAndSkipADestroyedWindow) {
    // Each new window takes the focus: Alpha, mapped last, is active at the start.
    auto gamma = window("Gamma"), beta = window("Beta"), alpha = window("Alpha");
    ASSERT_NO_FATAL_FAILURE(start());
    visit(*alpha, "Alpha");
    visit(*beta, "Beta");
    visit(*gamma, "Gamma");
    EXPECT_THAT(*rows(), ElementsAre("button Velto", "button Pause Tracking", "button Exclude X11Window",
                                     "label Back      Alt + [", "row Alpha", "row Beta", "current Gamma"));

    ASSERT_TRUE(run("xdotool key alt+bracketleft"));
    EXPECT_TRUE(becomesActive(*beta));
    ASSERT_TRUE(run("xdotool key alt+bracketleft"));
    EXPECT_TRUE(becomesActive(*alpha));
    ASSERT_TRUE(run("xdotool key alt+bracketright"));
    EXPECT_TRUE(becomesActive(*beta));

    // The side buttons over a fixture window: 9 forward, 8 back.
    auto over = [&](const FixtureWindow& target) {
        auto rect = screenRect(client, target.id());
        return std::to_string(rect->x + 50) + " " + std::to_string(rect->y + 50);
    };
    ASSERT_TRUE(run("xdotool mousemove " + over(*beta) + " click 9"));
    EXPECT_TRUE(becomesActive(*gamma));
    ASSERT_TRUE(run("xdotool mousemove " + over(*gamma) + " click 8"));
    EXPECT_TRUE(becomesActive(*beta));
    ASSERT_TRUE(run("xdotool key alt+bracketright"));
    EXPECT_TRUE(becomesActive(*gamma));

    // Beta goes while Gamma is current: back passes over it to Alpha.
    kill(beta->pid(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !client.exists(beta->id()); }));
    ASSERT_TRUE(run("xdotool key alt+bracketleft"));
    EXPECT_TRUE(becomesActive(*alpha));
}

TEST_F(GtkModeNavigation, TheBarsBackButtonGoesBackAndALongPressOpensThePopover) {
    auto beta = window("Beta"), alpha = window("Alpha");
    ASSERT_NO_FATAL_FAILURE(start());
    visit(*alpha, "Alpha");
    visit(*beta, "Beta");

    ASSERT_TRUE(run("xdotool mousemove " + barButton(0) + " click 1"));
    EXPECT_TRUE(becomesActive(*alpha));

    // Held on Forward: the popover opens while the button is down and nothing navigates.
    ASSERT_TRUE(run("xdotool mousemove " + barButton(2) + " mousedown 1"));
    auto shown = popoverRows(velto->pid());
    ASSERT_TRUE(run("xdotool mouseup 1"));
    ASSERT_TRUE(shown) << "no popover while held";
    EXPECT_THAT(describeRows(*shown), ElementsAre("button Velto", "button Pause Tracking", "button Exclude X11Window",
                                                  "current Alpha", "label Forward      Alt + ]", "row Beta"));
    auto after = readVelto(velto->pid());
    ASSERT_TRUE(after);
    EXPECT_FALSE((*after)["popover"].is_null()) << "the release closed the popover";
    EXPECT_EQ(client.activeWindow(), alpha->id());
    run("xdotool key Escape");
}

}  // namespace
}  // namespace velto::test
