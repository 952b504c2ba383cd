// The status items' hold on Back and Forward after a click, with the pointer over a real
// top bar under openbox: the icons keep still while the pointer stays over the bar, and
// change once it leaves or the hold time passed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/desktop/status_items_bus.h"
#include "tests/fixtures/x11/x11_support.h"
#include "tests/harness/test_files.h"

// Last: Xlib defines macros (None, Bool, ...) that the test framework's headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velto::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const int dimmed = static_cast<int>(std::lround(0.39 * 255));
constexpr gint64 holdTimeUs = 1'200'000;

// Real pointer motion through XTest.
void pointAt(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

class StatusItemsOverPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x11Session(); }

    void SetUp() override {
        ASSERT_TRUE(desktop.started());
        ASSERT_TRUE(topbar_start(bus.get(), recordClick));
        ASSERT_TRUE(spinUntil([&] { return watcher.registrations.size() == 3; }));
        clicks.clear();
    }

    void TearDown() override {
        // Later tests in this process expect the state the items start with.
        pointAt(640, 400);
        topbar_update(false, false, false);
        EXPECT_TRUE(spinUntil([&] { return backAlpha() == dimmed; }));
        topbar_stop();
    }

    // The pointer over the top bar, which the click handler remembers as the panel.
    void pointAtPanel() {
        pointAt(640, 10);
        desktop_pointer(true);
        ASSERT_TRUE(desktop_over_panel());
    }

    int backAlpha() {
        return pixelAt(host.property(backItem.busName, backItem.path, "IconPixmap").get(), 24, 15).alpha;
    }

    // Runs the main contexts while a host keeps clicking History, renewing the hold time.
    bool clickingUntil(std::function<bool()> done, std::chrono::milliseconds timeout) {
        auto last = std::chrono::steady_clock::time_point{};
        return spinUntil(
            [&] {
                if (std::chrono::steady_clock::now() - last >= 150ms) {
                    host.click(historyItem.busName, historyItem.path, "Activate");
                    last = std::chrono::steady_clock::now();
                }
                return done();
            },
            timeout);
    }

    ScopedEnvironment session{"XDG_SESSION_DESKTOP", "Tarnix"};
    FixtureWindow topBar{{"--type", "dock", "--geometry", "0,0,1280,32", "--name", "Top bar"}};
    StartedDesktop desktop{true};
    Ref<GDBusConnection> bus = ref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    Watcher watcher;
    Host host;
};

TEST_F(StatusItemsOverPanel, IconsKeepStillUntilThePointerLeavesThePanel) {
    pointAtPanel();
    host.click(backItem.busName, backItem.path, "Activate");
    topbar_update(true, false, false);
    EXPECT_FALSE(clickingUntil([&] { return !host.newIcons.empty(); }, 600ms));
    EXPECT_EQ(backAlpha(), dimmed);

    pointAt(640, 400);
    EXPECT_TRUE(clickingUntil([&] { return !host.newIcons.empty(); }, 10s));
    spinFor(200ms);
    EXPECT_THAT(host.newIcons, ElementsAre(Host::Signal{g_dbus_connection_get_unique_name(bus.get()), backItem.path}));
    EXPECT_EQ(backAlpha(), 255);
    EXPECT_THAT(clicks, ::testing::Contains(0));
}

TEST_F(StatusItemsOverPanel, IconsChangeOnceTheHoldTimePassedOverThePanel) {
    pointAtPanel();
    gint64 clicked = g_get_monotonic_time();
    host.click(backItem.busName, backItem.path, "Activate");
    topbar_update(true, false, false);
    ASSERT_TRUE(spinUntil([&] { return !host.newIcons.empty(); }));
    EXPECT_GE(g_get_monotonic_time() - clicked, holdTimeUs);
    EXPECT_TRUE(desktop_over_panel()) << "the pointer left the panel";
    EXPECT_EQ(backAlpha(), 255);
}

}  // namespace
}  // namespace velto::test
