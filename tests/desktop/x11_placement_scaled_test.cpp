// The X side at scale 2 (GDK_SCALE) on a 3840 by 2160 screen, a logical 1920 by 1080
// monitor: the bar's place and the panel height that scales with it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

// Starts desktops under GDK_SCALE=2 and reads the own window's position in device pixels through a
// second client. The variable is set before the session starts, because GDK reads it when it opens
// the display.
class Scaled : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("GDK_SCALE", "2", 1);
        x11Session({.windowManager = false, .screenWidth = 3840, .screenHeight = 2160});
    }
    XClient client;
};

TEST_F(Scaled, BarPositionIsScaledButTheWorkAreaIsNot) {
    {
        StartedDesktop desktop;
        ASSERT_TRUE(desktop.started());
        // Both offsets double: 3840 - 2 * 134 = 3572 and 2 * 38 = 76.
        EXPECT_EQ(client.position(desktop.ownWindow()), std::vector<int>({3572, 76}));
    }
    client.setCardinals(client.root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL, {0, 54, 3840, 2106});
    {
        StartedDesktop desktop;
        // The work area is already in device pixels, so only the gap doubles: 54 + 2 * 6 = 66.
        EXPECT_EQ(client.position(desktop.ownWindow()), std::vector<int>({3572, 66}));
    }
    client.removeProperty(client.root(), "_NET_WORKAREA");
}

TEST_F(Scaled, PanelsAreUpTo160DevicePixelsHigh) {
    struct Case {
        int height;
        bool panel;
    };
    for (Case c : {Case{150, true}, Case{161, false}}) {
        SCOPED_TRACE(c.height);
        FixtureWindow bar({"--geometry", "0,0,3840," + std::to_string(c.height)});
        StartedDesktop desktop(true);
        client.movePointer(1000, 20);
        desktop_pointer(true);
        desktop.syncLayer();
        // Over a panel the window goes to its lower edge, y 150; otherwise it stays at the
        // pointer's y, 20.
        EXPECT_EQ(client.position(desktop.ownWindow()), std::vector<int>({1000, c.panel ? c.height : 20}));
        EXPECT_EQ(desktop_over_panel(), c.panel);
    }
}

}  // namespace
}  // namespace velto::test
