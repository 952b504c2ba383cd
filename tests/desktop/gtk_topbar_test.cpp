// Top-bar mode (status items stood in for by the probe): the invisible anchor window
// shown under the pointer with the popover and hidden when it closes, velto_begin handing
// its values to the status items, and what a status-item click decides from the mouse
// button held: short clicks navigate, a press held for the hold time or a click on
// History opens the popover, a click while the pointer poll runs does nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/gtk/gtk_probe_client.h"

namespace velto::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr DesktopOptions withoutAccessibility{.accessibility = false};

class TopBar : public SharedDesktopTest<withoutAccessibility> {
protected:
    // The popover open with the anchor window at (x, y), or nothing in time.
    static bool openAt(GtkProbe& probe, int x, int y) {
        return probe
            .dumpUntil([&](const json& d) {
                const json& at = d["window"]["screen"];
                return d["popover"]["mapped"].get<bool>() && !at.empty() && at[0] == x && at[1] == y;
            })
            .has_value();
    }
    static bool closed(GtkProbe& probe) {
        return probe.dumpUntil([](const json& d) { return !d["window"]["visible"] && !d["popover"]["visible"]; })
            .has_value();
    }

    void start(GtkProbe& probe) {
        ASSERT_TRUE(probe.started());
        probe.takeEvents();
    }
};

TEST_F(TopBar, AnchorShowsUnderThePointerWithThePopoverAndHidesWhenItCloses) {
    GtkProbe probe({"VELTO_PROBE_TOPBAR=1"});
    start(probe);
    json anchor = probe.dump();
    EXPECT_TRUE(anchor["topBar"]);
    EXPECT_THAT(anchor["window"]["classes"], ::testing::Contains("velto-anchor"));
    EXPECT_FALSE(anchor["window"]["visible"]);

    probe.command({"begin", "0", "1", "1"});  // to the status items; the window stays hidden
    probe.command({"row", "5", "Notes", "Notes", "", "1", "0"});
    EXPECT_THAT(probe.takeEvents(), ElementsAre("topbar_update 0 1 1"));
    EXPECT_FALSE(probe.dump()["window"]["visible"]);

    pointAt(json::array({400, 300, 0, 0}));
    probe.command({"show"});
    EXPECT_TRUE(openAt(probe, 400, 300));
    probe.command({"hide"});
    EXPECT_TRUE(closed(probe));

    pointAt(json::array({700, 500, 0, 0}));  // a second launch pops up at the pointer too
    GtkProbe second({"VELTO_PROBE_TOPBAR=1"});
    EXPECT_TRUE(second.process().wait());
    EXPECT_TRUE(openAt(probe, 700, 500));
    EXPECT_TRUE(probe.quit());
    EXPECT_THAT(probe.takeEvents(), ElementsAre("topbar_stop", "desktop_stop", "exit 0"));
}

TEST_F(TopBar, StatusItemClickDecidesByTheButtonHeld) {
    // A long hold time, so that a release right after the call is surely short.
    const auto hold = 2s;
    GtkProbe probe({"VELTO_PROBE_TOPBAR=1"}, std::chrono::duration<double>(hold).count());
    start(probe);
    pointAt(json::array({300, 200, 0, 0}));

    // Released before the call arrives: decided at once.
    probe.command({"click", "0"});
    probe.command({"click", "2"});
    EXPECT_EQ(probe.takeActions(), (std::vector<Action>{{VeltoAction::back, 0}, {VeltoAction::forward, 0}}));
    probe.command({"click", "1"});
    EXPECT_TRUE(openAt(probe, 300, 200));
    probe.command({"hide"});
    ASSERT_TRUE(closed(probe));

    // Held at the call, released soon: the poll sees the release and navigates; a second
    // click while it polls changes nothing.
    ASSERT_TRUE(commandSucceeds("xdotool mousedown 1"));
    probe.command({"click", "2"});
    probe.command({"click", "0"});
    release();
    EXPECT_TRUE(probe.waitForEvent(actionLine(VeltoAction::forward)));
    EXPECT_FALSE(probe.dump()["popover"]["visible"]);

    // Held past the hold time: the popover at the pointer, no navigation.
    pointAt(json::array({500, 400, 0, 0}));
    ASSERT_TRUE(commandSucceeds("xdotool mousedown 1"));
    auto called = std::chrono::steady_clock::now();
    probe.command({"click", "0"});
    waitUntil([&] { return std::chrono::steady_clock::now() - called > hold + 100ms; });
    EXPECT_FALSE(probe.dump()["popover"]["visible"]);  // still held: nothing decided yet
    release();
    EXPECT_TRUE(openAt(probe, 500, 400));
    EXPECT_EQ(probe.takeActions(), (std::vector<Action>{{VeltoAction::forward, 0}}));
}

}  // namespace
}  // namespace velto::test
