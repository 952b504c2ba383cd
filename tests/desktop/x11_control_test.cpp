// Activating, reading and moving windows of real processes under openbox.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

// Calls velto_activate, velto_frame and velto_move on windows of separate processes and compares
// the outcome with what a second X client reads from the server. The window manager acts on
// requests in its own time, so the tests poll with waitUntil before they rely on a new state.
std::vector<int64_t> fields(const VeltoFrame& f) { return {f.x, f.y, f.width, f.height}; }

std::string hex(uint32_t window) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", window);
    return text;
}

// The desktop is declared before the client, so it is up when the client is made and is taken down
// after it.
class Control : public ::testing::Test {
protected:
    std::optional<VeltoFrame> frame(uint32_t window) {
        VeltoFrame f;
        if (!velto_frame(window, &f)) return std::nullopt;
        return f;
    }
    // The fallback for a missing property equals no desktop number the tests compare with.
    uint32_t currentDesktop() {
        auto values = client.cardinals(client.root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
        return values.empty() ? 0xFFFFFFFF : values[0];
    }

    StartedDesktop desktop;
    XClient client;
};

TEST_F(Control, ActivationOfAWindowOnAnotherDesktopSwitchesToIt) {
    FixtureWindow here({"--name", "Here"}), there({"--name", "There"});
    // Desktops count from 0, so this is the third one.
    ASSERT_TRUE(commandSucceeds("wmctrl -i -r " + hex(there.id()) + " -t 2"));
    ASSERT_TRUE(waitUntil([&] {
        return client.cardinals(there.id(), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) == std::vector<uint32_t>{2};
    }));
    ASSERT_TRUE(activateAndWait(client, here.id()));
    // Confirms the starting point; otherwise a desktop already at 2 would pass for a switch.
    ASSERT_EQ(currentDesktop(), 0u);

    EXPECT_TRUE(velto_activate(there.id()));
    EXPECT_TRUE(waitUntil([&] { return currentDesktop() == 2 && client.activeWindow() == there.id(); }));
    ASSERT_TRUE(commandSucceeds("wmctrl -s 0"));
}

TEST_F(Control, ActivatingADestroyedWindowReturnsFalse) {
    FixtureWindow window;
    uint32_t id = window.id();
    window.command("destroy");
    EXPECT_FALSE(velto_activate(id));
}

TEST_F(Control, FrameAndMoveRoundTripTheClientArea) {
    FixtureWindow window({"--name", "Movable"});
    ASSERT_TRUE(activateAndWait(client, window.id()));
    auto before = frame(window.id());
    ASSERT_TRUE(before);
    // The client area inside openbox's decoration, where xwininfo would report it.
    auto origin = reply(xcb_translate_coordinates_reply(
        client.connection(), xcb_translate_coordinates(client.connection(), window.id(), client.root(), 0, 0),
        nullptr));
    ASSERT_TRUE(origin);
    // The fixture window's client area is 400 by 300, and its origin comes from translating the
    // window's own 0,0 to the root.
    EXPECT_EQ(fields(*before), std::vector<int64_t>({origin->dst_x, origin->dst_y, 400, 300}));

    // The second target is the frame read at the start. If reading and moving disagreed about the
    // decoration, the window would end up shifted by its size.
    for (VeltoFrame target : {VeltoFrame{300, 200, 520, 340}, *before}) {
        velto_move(window.id(), target);
        EXPECT_TRUE(waitUntil([&] {
            auto now = frame(window.id());
            return now && fields(*now) == fields(target);
        })) << target.x
            << "," << target.y << " " << target.width << "x" << target.height;
    }
}

TEST_F(Control, MaximizedFullscreenAndMinimizedWindowsHaveNoFrame) {
    struct Case {
        std::string command, state;
    };
    for (const Case& c :
         {Case{"wmctrl -i -b add,maximized_vert -r", "MAXIMIZED_VERT"},
          Case{"wmctrl -i -b add,maximized_horz -r", "MAXIMIZED_HORZ"},
          Case{"wmctrl -i -b add,fullscreen -r", "FULLSCREEN"}, Case{"xdotool windowminimize", "HIDDEN"}}) {
        SCOPED_TRACE(c.state);
        FixtureWindow window;
        ASSERT_TRUE(activateAndWait(client, window.id()));
        // A frame must exist first, so that its absence below is down to the state.
        ASSERT_TRUE(frame(window.id()));
        ASSERT_TRUE(commandSucceeds(c.command + " " + hex(window.id())));
        // For the minimized case this gives _NET_WM_STATE_HIDDEN.
        xcb_atom_t state = client.atom("_NET_WM_STATE_" + c.state);
        ASSERT_TRUE(waitUntil([&] {
            auto states = client.cardinals(window.id(), "_NET_WM_STATE", XCB_ATOM_ATOM);
            return std::find(states.begin(), states.end(), state) != states.end();
        }));
        EXPECT_FALSE(frame(window.id()));
    }
}

}  // namespace
}  // namespace velto::test
