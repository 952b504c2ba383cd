// The own window's X side after desktop_start: its window-manager hints and the bar's
// place near the top right corner of a 1920 by 1080 monitor, with and without a work
// area (written on the root here, as a window manager would).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

// Starts a desktop for each case and reads back, through a second client, the position, properties
// and attributes of its own window. No window manager runs in this session, so the test writes the
// work area and current desktop itself. They have to be on the root before the desktop starts, and
// they outlast it, so they are removed after each case.
class Placement : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x11Session({.windowManager = false, .screenWidth = 1920, .screenHeight = 1080}); }
    void TearDown() override {
        client.removeProperty(client.root(), "_NET_WORKAREA");
        client.removeProperty(client.root(), "_NET_CURRENT_DESKTOP");
    }
    XClient client;
};

TEST_F(Placement, BarGoesBelowTheMonitorTopOrTheCurrentWorkAreasTop) {
    struct Case {
        const char* what;
        std::vector<uint32_t> workArea;
        std::optional<uint32_t> desktop;
        std::vector<int> expected;
    };
    // x is always 1920 - 134 = 1786. With a work area, y is its top plus 6: 27 + 6 = 33, or 0 + 6
    // = 6. _NET_WORKAREA holds four numbers per desktop, so desktop 1 starts at the fifth; if the
    // list ends before that, y falls back to 38 as with no work area.
    const std::vector<Case> cases{
        {"no work area", {}, {}, {1786, 38}},
        {"work area from y 27", {0, 27, 1920, 1053}, {}, {1786, 33}},
        {"work area from the top", {0, 0, 1920, 1080}, {}, {1786, 6}},
        {"second desktop's entry", {0, 0, 1920, 1080, 0, 27, 1920, 1053}, 1, {1786, 33}},
        {"no entry for the current desktop", {0, 27, 1920, 1053}, 1, {1786, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.workArea.empty()) client.setCardinals(client.root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL, c.workArea);
        if (c.desktop) client.setCardinals(client.root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {*c.desktop});
        StartedDesktop desktop;
        ASSERT_TRUE(desktop.started());
        EXPECT_EQ(client.position(desktop.ownWindow()), c.expected);
        // Called by hand because the framework runs it only after the whole test, and the next
        // case must not see these properties.
        TearDown();
    }
}

TEST_F(Placement, OwnWindowCarriesItsHintsBeforeItIsMapped) {
    for (bool topBar : {false, true}) {
        SCOPED_TRACE(topBar ? "top bar" : "bar");
        StartedDesktop desktop(topBar);
        ASSERT_TRUE(desktop.started());
        uint32_t own = desktop.ownWindow();
        // Still unmapped after the start, so the hints read below are in place before a window
        // manager would first look at them.
        EXPECT_FALSE(client.viewable(own));
        EXPECT_EQ(client.cardinals(own, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
                  std::vector<uint32_t>{client.atom("_NET_WM_WINDOW_TYPE_DOCK")});
        EXPECT_EQ(
            client.cardinals(own, "_NET_WM_STATE", XCB_ATOM_ATOM),
            std::vector<uint32_t>({client.atom("_NET_WM_STATE_ABOVE"), client.atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                   client.atom("_NET_WM_STATE_SKIP_PAGER"), client.atom("_NET_WM_STATE_STICKY")}));
        // 0xFFFFFFFF means all desktops in the window manager hints standard.
        EXPECT_EQ(client.cardinals(own, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<uint32_t>{0xFFFFFFFF});
        auto attributes = reply(xcb_get_window_attributes_reply(
            client.connection(), xcb_get_window_attributes(client.connection(), own), nullptr));
        ASSERT_TRUE(attributes);
        // In top bar mode the window bypasses the window manager; in bar mode it stays managed.
        EXPECT_EQ(attributes->override_redirect, topBar);
        if (!topBar) {
            EXPECT_EQ(client.position(own), std::vector<int>({1786, 38}));
        }
    }
}

}  // namespace
}  // namespace velto::test
