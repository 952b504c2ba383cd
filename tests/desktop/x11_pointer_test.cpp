// desktop_pointer and desktop_over_panel under openbox: the anchor window placed under
// the pointer or under a top bar, and the mouse buttons held.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

class Pointer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x11Session(); }

    // A 32-pixel top bar along the top edge, and an application window below it.
    FixtureWindow topBar{{"--type", "dock", "--geometry", "0,0,1280,32", "--name", "Top bar"}};
    FixtureWindow application{{"--geometry", "200,200,500,400", "--name", "Editor"}};
    XClient client;
};

TEST_F(Pointer, AnchorGoesUnderThePanelOrThePointer) {
    StartedDesktop desktop(true);
    ASSERT_TRUE(desktop.started());

    client.movePointer(640, 10);
    EXPECT_FALSE(desktop_pointer(true));
    desktop.syncLayer();
    EXPECT_EQ(client.position(desktop.ownWindow()), std::vector<int>({640, 32}));
    EXPECT_TRUE(desktop_over_panel());

    client.movePointer(300, 20);  // still over the bar
    EXPECT_TRUE(desktop_over_panel());

    client.movePointer(400, 300);
    EXPECT_FALSE(desktop_over_panel());
    EXPECT_FALSE(desktop_pointer(true));
    desktop.syncLayer();
    EXPECT_EQ(client.position(desktop.ownWindow()), std::vector<int>({400, 300}));
    client.movePointer(640, 10);
    EXPECT_FALSE(desktop_over_panel());  // the panel was forgotten
}

TEST_F(Pointer, ReportsTheFirstThreeButtonsHeld) {
    StartedDesktop desktop(true);
    client.movePointer(400, 300);
    for (int button : {1, 2, 3}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(commandSucceeds("xdotool mousedown " + std::to_string(button)));
        EXPECT_TRUE(desktop_pointer(false));
        ASSERT_TRUE(commandSucceeds("xdotool mouseup " + std::to_string(button)));
        EXPECT_TRUE(waitUntil([] { return !desktop_pointer(false); }));
    }
}

TEST_F(Pointer, InBarModeNoWindowCountsAsAPanel) {
    StartedDesktop desktop(false);
    // openbox's work area starts at the top: 6 pixels below it, 134 left of the right edge.
    EXPECT_TRUE(waitUntil([&] { return client.position(desktop.ownWindow()) == std::vector<int>({1146, 6}); }));
    client.movePointer(640, 10);
    desktop_pointer(true);
    EXPECT_FALSE(desktop_over_panel());
}

}  // namespace
}  // namespace velto::test
