// The X side on a server without a window manager: observations find nothing to
// record, and the requests meant for a window manager are read back as the client
// messages it would receive.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

using Message = XClient::Message;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint32_t pager = 2, staticGravity = 10, allFourGiven = 0xF00;

class Unmanaged : public ::testing::Test {
protected:
    // Runs once before the first test, so the session is up before any test constructs the desktop
    // and client members below.
    static void SetUpTestSuite() { x11Session({.windowManager = false}); }

    Unmanaged() { client.watchRootMessages(); }

    // Writes the root property directly, because no window manager is here to maintain it.
    void makeActive(uint32_t window) {
        client.setCardinals(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {window});
    }

    // Syncs the layer first, so that requests it has just made are not missed. Taking the messages
    // also clears them, which lets the loops below expect only those of the current case.
    std::vector<Message> sent() {
        desktop.syncLayer();
        return client.takeRootMessages();
    }

    StartedDesktop desktop;
    XClient client;
};

int reportsOfNothing = 0, otherReports = 0;

void countReport(uint32_t window, int32_t, const char* application, const char* title) {
    // The conditional picks one of the two counters as an lvalue, and the increment applies to
    // that one. A single non-empty field is enough to count as another report.
    ++(window == 0 && !application && !title ? reportsOfNothing : otherReports);
}

TEST_F(Unmanaged, EveryObservationReportsNothingToRecord) {
    ASSERT_TRUE(desktop.started());
    FixtureWindow window({"--name", "Unmanaged"});
    // The premise of the test: a window exists, but none is active. If one were, the counts below
    // would mean something else.
    ASSERT_FALSE(client.activeWindow());
    velto_observe([](const char*) { return true; }, countReport);
    velto_observe([](const char*) { return true; }, countReport);
    EXPECT_EQ(reportsOfNothing, 2);
    EXPECT_EQ(otherReports, 0);
    EXPECT_FALSE(velto_focused(window.id()));
}

TEST_F(Unmanaged, ActivationSwitchesToTheWindowsDesktopFirst) {
    FixtureWindow previous({"--name", "Previous"});
    makeActive(previous.id());
    struct Case {
        std::vector<std::string> arguments;
        bool switches;
    };
    // Desktop 4294967295 is 0xFFFFFFFF, which EWMH uses for a window shown on all desktops, so
    // there is nothing to switch to. The last case gives no desktop at all.
    for (const Case& c : {Case{{"--desktop", "3"}, true}, Case{{"--desktop", "4294967295"}, false}, Case{{}, false}}) {
        FixtureWindow window(c.arguments);
        ASSERT_TRUE(velto_activate(window.id()));
        // The data holds the source (a pager), a timestamp of 0 and the window active until now.
        Message activation{client.atom("_NET_ACTIVE_WINDOW"), window.id(), {pager, 0, previous.id(), 0, 0}};
        Message desktopSwitch{client.atom("_NET_CURRENT_DESKTOP"), client.root(), {3, 0, 0, 0, 0}};
        // ElementsAre also checks the order: the desktop switch must arrive before the activation.
        if (c.switches)
            EXPECT_THAT(sent(), ElementsAre(desktopSwitch, activation));
        else
            EXPECT_THAT(sent(), ElementsAre(activation));
    }
}

TEST_F(Unmanaged, ActivatingADestroyedWindowFailsAndSendsNothing) {
    uint32_t gone;
    {
        FixtureWindow window;
        // The id is read while the window exists. The fixture is gone as well by the time the id
        // is used.
        gone = window.id();
        window.command("destroy");
    }
    EXPECT_FALSE(velto_activate(gone));
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(Unmanaged, MoveSendsOneStaticGravityRequestOnlyWhenEveryGuardPasses) {
    // Unmanaged windows stay where they were created: (100, 100), 400 by 300.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        VeltoFrame frame;
        bool moves;
        // True by default, so only the case about an inactive window has to set it.
        bool active = true;
    };
    // Each refused case breaks one guard and satisfies the others. The edges are those of a 1280
    // by 800 screen: 880 + 400 = 1280 and 500 + 300 = 800 still fit, 881 and 501 are one pixel too
    // far. In the last case 10 + 0xFFFFFFFF wraps to 9 in 32 bits, which would pass a check made
    // without wider arithmetic.
    const std::vector<Case> cases{
        {"a new frame", {}, {200, 150, 500, 400}, true},
        {"up to the right and bottom edges", {}, {880, 500, 400, 300}, true},
        {"not the active window", {}, {200, 150, 500, 400}, false, false},
        {"maximized vertically", {"--state", "maximized_vert"}, {200, 150, 500, 400}, false},
        {"maximized horizontally", {"--state", "maximized_horz"}, {200, 150, 500, 400}, false},
        {"hidden", {"--state", "hidden"}, {200, 150, 500, 400}, false},
        {"fullscreen", {"--state", "fullscreen"}, {200, 150, 500, 400}, false},
        {"the frame it has", {}, {100, 100, 400, 300}, false},
        {"negative x", {}, {-1, 100, 400, 300}, false},
        {"negative y", {}, {100, -1, 400, 300}, false},
        {"past the right edge", {}, {881, 100, 400, 300}, false},
        {"past the bottom edge", {}, {100, 501, 400, 300}, false},
        {"a width whose 32-bit sum wraps", {}, {10, 10, 0xFFFFFFFF, 300}, false},
    };
    // Lives through the whole loop, to be the active window when the tested one must not be.
    FixtureWindow other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureWindow window(c.arguments);
        makeActive(c.active ? window.id() : other.id());
        velto_move(window.id(), c.frame);
        // The first value is 10 | 0xF00 | 2 << 12 = 0x2F0A: gravity in the low byte, one bit for
        // each of x, y, width and height, then the source.
        Message request{client.atom("_NET_MOVERESIZE_WINDOW"),
                        window.id(),
                        {staticGravity | allFourGiven | pager << 12, uint32_t(c.frame.x), uint32_t(c.frame.y),
                         c.frame.width, c.frame.height}};
        if (c.moves)
            EXPECT_THAT(sent(), ElementsAre(request));
        else
            EXPECT_THAT(sent(), IsEmpty());
    }
}

TEST_F(Unmanaged, FrameIsRefusedForMaximizedHiddenAndFullscreenWindows) {
    FixtureWindow plain;
    // Values no real window here has, so a field that was not filled in shows up.
    VeltoFrame frame{-7, -7, 7, 7};
    ASSERT_TRUE(velto_frame(plain.id(), &frame));
    // Widening to 64 bits lets signed positions and unsigned sizes share one comparison.
    EXPECT_EQ(std::vector<int64_t>({frame.x, frame.y, frame.width, frame.height}),
              std::vector<int64_t>({100, 100, 400, 300}));
    for (const char* state : {"maximized_vert", "maximized_horz", "hidden", "fullscreen"}) {
        SCOPED_TRACE(state);
        // The refused state comes second, so looking at just the first state of the window would
        // not be enough.
        FixtureWindow window({"--state", "above", "--state", state});
        VeltoFrame untouched{-7, -7, 7, 7};
        EXPECT_FALSE(velto_frame(window.id(), &untouched));
        EXPECT_EQ(untouched.x, -7);
        EXPECT_EQ(untouched.width, 7u);
    }
}

}  // namespace
}  // namespace velto::test
