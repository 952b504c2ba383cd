// The window-restoration glue on the real X11 layer, with windows of real processes under
// Xvfb and openbox: frames saved when a visit is left and put back when a navigation
// arrives there, and the focus test that stops a restore. The transitions come from a
// real history, observed and navigated as the controller does it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window_restoration.h"
#include "core/history_limits.h"
#include "core/monotonic_clock.h"
#include "core/visit_transition.h"
#include "core/window_history.h"
#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

using Area = std::vector<int64_t>;  // x, y, width and height

Area fields(const VeltoFrame& frame) { return {frame.x, frame.y, frame.width, frame.height}; }

std::string hex(uint32_t window) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", window);
    return text;
}

// The client area as the server has it, read on the test's own connection.
Area clientArea(XClient& client, uint32_t window) {
    xcb_connection_t* c = client.connection();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, client.root(), 0, 0), nullptr);
    Area area;
    if (geometry && origin) area = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    free(geometry);
    free(origin);
    return area;
}

bool hasFrame(uint32_t window) {
    VeltoFrame frame;
    return velto_frame(window, &frame);
}

// What velto_observe reported last; its callbacks take no context.
std::optional<Window> reported;

bool wantsTitle(const char*) { return true; }

void windowReported(uint32_t window, int32_t pid, const char* application, const char* title) {
    reported.reset();
    if (window != 0) reported = Window(window, application ? application : "", title ? title : "", pid);
}

// The owner's side of the flow: each observation goes into the history, and the transition
// it yields goes to the glue.
struct Owner {
    WindowHistory history{HistoryLimits::capacity};
    WindowRestoration restoration{true};

    std::optional<VisitTransition> observe() {
        reported.reset();
        velto_observe(wantsTitle, windowReported);
        WindowHistory before = history;
        history.observe(reported, std::chrono::system_clock::now(), MonotonicClock::now());
        std::optional<VisitTransition> transition = VisitTransition::make(before, history);
        if (transition) {
            restoration.apply(*transition);
            restoration.memory->trim(history);
            std::erase_if(restoration.frames, [&](const auto& entry) {
                return std::none_of(history.visits().begin(), history.visits().end(),
                                    [&](const Visit& visit) { return visit.sequence() == entry.first; });
            });
        }
        return transition;
    }

    // The user focuses the window directly; answers the sequence of its visit.
    int64_t focus(XClient& client, uint32_t window) {
        if (!activateAndWait(client, window)) throw std::runtime_error("the window was not activated");
        observe();
        if (!history.currentVisit() || history.currentVisit()->window().id() != window)
            throw std::runtime_error("the focused window was not recorded");
        return history.currentVisit()->sequence();
    }

    // Navigates to the visit as Back, Forward or a picked row do, and observes the arrival.
    std::optional<VisitTransition> navigate(XClient& client, int64_t sequence) {
        std::optional<uint64_t> window = history.request(sequence, MonotonicClock::now());
        if (!window || !velto_activate(static_cast<uint32_t>(*window)) ||
            !waitUntil([&] { return client.activeWindow() == *window; }))
            throw std::runtime_error("the navigation did not arrive");
        return observe();
    }
};

class RestorationX11 : public ::testing::Test {
protected:
    // A clock that stands still: no navigation or restore runs out of time however slowly
    // the window manager answers.
    RestorationX11() {
        MonotonicClock::replace([] { return 1000.0; });
    }
    ~RestorationX11() override {
        owner.restoration.memory->drain();
        MonotonicClock::replace(nullptr);
    }

    // Moves and resizes the window as the user would, through the window manager.
    void place(uint32_t window, int x, int y, int width, int height) {
        ASSERT_TRUE(commandSucceeds("wmctrl -i -r " + hex(window) + " -e 0," + std::to_string(x) + "," +
                                    std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height)));
        ASSERT_TRUE(waitUntil([&] {
            Area area = clientArea(client, window);
            return area.size() == 4 && area[2] == width && area[3] == height;
        }));
    }

    // The moves the layer asked the window manager for since the last call.
    std::vector<XClient::Message> movesRequested() {
        desktop.syncLayer();
        std::vector<XClient::Message> moves;
        for (const XClient::Message& message : client.takeRootMessages())
            if (message.type == client.atom("_NET_MOVERESIZE_WINDOW")) moves.push_back(message);
        return moves;
    }

    StartedDesktop desktop;
    XClient client;
    Owner owner;
};

TEST_F(RestorationX11, ALeftWindowIsPutBackExactlyWhenANavigationArrives) {
    ASSERT_TRUE(desktop.started());
    FixtureWindow a({"--name", "Left"}), b({"--name", "Other"});
    int64_t visitA = owner.focus(client, a.id());
    Area left = clientArea(client, a.id());
    owner.focus(client, b.id());
    // Saved at once on departure, as the window was then.
    ASSERT_EQ(owner.restoration.frames.count(visitA), 1u);
    EXPECT_EQ(fields(owner.restoration.frames.at(visitA)), left);

    place(a.id(), 640, 360, 520, 340);
    ASSERT_NE(clientArea(client, a.id()), left);
    std::optional<Visit> back = owner.history.destination(Direction::back);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->sequence(), visitA);
    std::optional<VisitTransition> transition = owner.navigate(client, visitA);
    ASSERT_TRUE(transition && transition->destination());
    EXPECT_EQ(transition->destination()->sequence(), visitA);
    EXPECT_TRUE(waitUntil([&] { return clientArea(client, a.id()) == left; }));
    VeltoFrame now;
    ASSERT_TRUE(velto_frame(a.id(), &now));
    EXPECT_EQ(fields(now), left);
}

// A visit left a second time keeps only what that departure found: a new frame replaces
// the old one, and a window the window manager sized itself leaves nothing to put back.
TEST_F(RestorationX11, OnlyTheLatestDepartureOfAVisitDecidesWhereItComesBack) {
    struct Case {
        std::string name, change, undo;  // wmctrl arguments; `change` sizes the window itself
        bool keepsFrame;
    };
    client.watchRootMessages();
    for (const Case& c :
         {Case{"moved", "-e 0,250,150,500,350", "", true},
          Case{"maximized", "-b add,maximized_vert,maximized_horz", "-b remove,maximized_vert,maximized_horz", false},
          Case{"fullscreen", "-b add,fullscreen", "-b remove,fullscreen", false}}) {
        SCOPED_TRACE(c.name);
        FixtureWindow a({"--name", "Twice " + c.name}), b({"--name", "Between " + c.name});
        int64_t visitA = owner.focus(client, a.id());
        int64_t visitB = owner.focus(client, b.id());
        ASSERT_EQ(owner.restoration.frames.count(visitA), 1u);
        Area first = fields(owner.restoration.frames.at(visitA));
        ASSERT_TRUE(owner.navigate(client, visitA));

        ASSERT_TRUE(commandSucceeds("wmctrl -i -r " + hex(a.id()) + " " + c.change));
        ASSERT_TRUE(waitUntil([&] {
            Area area = clientArea(client, a.id());
            return c.keepsFrame ? area.size() == 4 && area[2] == 500 : !hasFrame(a.id());
        }));
        Area second = clientArea(client, a.id());
        std::optional<VisitTransition> forward = owner.navigate(client, visitB);
        ASSERT_TRUE(forward && forward->departed());
        ASSERT_EQ(forward->departed()->sequence(), visitA);
        if (c.keepsFrame) {
            ASSERT_EQ(owner.restoration.frames.count(visitA), 1u);
            EXPECT_EQ(fields(owner.restoration.frames.at(visitA)), second);
            EXPECT_NE(second, first);
        } else {
            EXPECT_EQ(owner.restoration.frames.count(visitA), 0u);
        }

        if (!c.undo.empty()) {
            ASSERT_TRUE(commandSucceeds("wmctrl -i -r " + hex(a.id()) + " " + c.undo));
            ASSERT_TRUE(waitUntil([&] { return hasFrame(a.id()); }));
        }
        place(a.id(), 600, 380, 360, 260);
        Area elsewhere = clientArea(client, a.id());
        movesRequested();
        ASSERT_TRUE(owner.navigate(client, visitA));
        if (c.keepsFrame) {
            EXPECT_EQ(movesRequested().size(), 1u);
            EXPECT_TRUE(waitUntil([&] { return clientArea(client, a.id()) == second; }));
        } else {
            EXPECT_THAT(movesRequested(), ::testing::IsEmpty());
            EXPECT_EQ(clientArea(client, a.id()), elsewhere);
        }
    }
}

// The focus test handed to the desktop layer with every restore: it answers from the
// active window as velto_observe last read it, so a restore stops at the first observation
// of another window even while the restore itself is still current.
TEST_F(RestorationX11, ARestoreStopsOnceAnotherWindowIsObservedActive) {
    FixtureWindow a({"--name", "Restored"}), b({"--name", "Taking the focus"});
    int64_t visitA = owner.focus(client, a.id());
    owner.focus(client, b.id());
    std::optional<VisitTransition> arrival = owner.navigate(client, visitA);
    ASSERT_TRUE(arrival && arrival->destination());
    const Visit& destination = *arrival->destination();

    auto current = [] { return true; };  // within the validity window throughout
    FocusCheck x11 = focusCheck(current, destination, true);
    FocusCheck shell = focusCheck(current, destination, false);
    FocusCheck stale = focusCheck([] { return false; }, destination, true);
    EXPECT_TRUE(isActive(&x11));
    EXPECT_FALSE(isActive(&stale));

    ASSERT_TRUE(activateAndWait(client, b.id()));
    EXPECT_TRUE(isActive(&x11));  // not yet observed
    velto_observe(wantsTitle, windowReported);
    EXPECT_FALSE(isActive(&x11));
    EXPECT_FALSE(requestTab(&x11, 2));
    EXPECT_TRUE(isActive(&shell));  // shell mode has no focus test
}

}  // namespace
}  // namespace velto::test
