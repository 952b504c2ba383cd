// GTK mode's start and end through the real program: the bar where it belongs and on
// every desktop, a second launch, a start without a display, a crash report of the X11
// kind.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/gtk_session.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

class GtkModeStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtkDesktop(); }
    VeltoFolders folders;
};

TEST_F(GtkModeStart, TheBarStandsNearTheTopRightCornerOfTheMonitor) {
    GtkVelto velto(folders);
    ASSERT_NE(velto.waitForBar(), 0u) << velto.errors();
    auto rect = velto.settledBarRect();
    ASSERT_TRUE(rect);
    // 134 logical pixels left of the right edge, 6 below the work area's top (0 here).
    EXPECT_EQ(rect->x, 1280 - 134);
    EXPECT_EQ(rect->y, 6);
    EXPECT_EQ(rect->width, 118);
}

// The window manager's desktops, three of them while it lives, each with a window of its
// own; put back as they were when it goes (the desktop is shared by the process's tests).
class ThreeDesktops {
public:
    explicit ThreeDesktops(XClient& client) : client_(client) {
        auto count = client_.cardinals(client_.root(), "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL);
        previous_ = count.empty() ? 1 : count[0];
        run("wmctrl -n " + std::to_string(windows_.size()));
        for (size_t n = 0; n < windows_.size(); ++n) {
            if (!show(n)) throw std::runtime_error("desktop " + std::to_string(n) + " did not come");
            windows_[n] =
                std::make_unique<FixtureWindow>(std::vector<std::string>{"--name", "On " + std::to_string(n)});
        }
    }
    ~ThreeDesktops() {
        for (auto& window : windows_) window.reset();
        show(0);
        run("wmctrl -n " + std::to_string(previous_));
    }

    size_t count() const { return windows_.size(); }

    // Switches to desktop n and waits until the window manager has shown its window and
    // hidden the others: whatever it hides on a switch is hidden by then.
    bool show(size_t n) {
        run("wmctrl -s " + std::to_string(n));
        return waitUntil([&] {
            auto current = client_.cardinals(client_.root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
            if (current.empty() || current[0] != n) return false;
            for (size_t other = 0; other < windows_.size(); ++other)
                if (windows_[other] && client_.viewable(windows_[other]->id()) != (other == n)) return false;
            return true;
        });
    }

private:
    XClient& client_;
    uint32_t previous_ = 1;
    std::array<std::unique_ptr<FixtureWindow>, 3> windows_;
};

// The names of the atoms of an ATOM property.
std::set<std::string> atomNames(XClient& client, uint32_t window, const std::string& property) {
    std::set<std::string> names;
    xcb_connection_t* c = client.connection();
    for (uint32_t atom : client.cardinals(window, property, XCB_ATOM_ATOM)) {
        auto name = reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
        if (name)
            names.emplace(xcb_get_atom_name_name(name.get()),
                          static_cast<size_t>(xcb_get_atom_name_name_length(name.get())));
    }
    return names;
}

// What the window manager made of the bar's hints, read from outside: its states (of
// those the window manager supports), its desktop and its type.
struct BarHints {
    std::set<std::string> states;
    std::vector<uint32_t> desktop;
    std::set<std::string> type;
    bool operator==(const BarHints&) const = default;
};

void PrintTo(const BarHints& hints, std::ostream* out) {
    *out << ::testing::PrintToString(hints.states) << " desktop " << ::testing::PrintToString(hints.desktop) << " type "
         << ::testing::PrintToString(hints.type);
}

TEST_F(GtkModeStart, TheBarIsOnEveryDesktopAboveTheOthersAlsoWhenItIsMappedAgain) {
    XClient client;
    ThreeDesktops desktops(client);
    ASSERT_TRUE(desktops.show(0));
    std::set<std::string> supported = atomNames(client, client.root(), "_NET_SUPPORTED");
    const std::set<std::string> intended = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                            "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"};
    // A window manager keeps only the states it supports (openbox has no STICKY: a window
    // on every desktop is one whose desktop is 0xFFFFFFFF).
    BarHints expected{{}, {0xFFFFFFFF}, {"_NET_WM_WINDOW_TYPE_DOCK"}};
    std::ranges::set_intersection(intended, supported, std::inserter(expected.states, expected.states.end()));
    ASSERT_TRUE(expected.states.contains("_NET_WM_STATE_ABOVE")) << ::testing::PrintToString(supported);

    GtkVelto velto(folders);
    uint32_t bar = velto.waitForBar();
    ASSERT_NE(bar, 0u) << velto.errors();
    auto hints = [&] {
        return BarHints{atomNames(client, bar, "_NET_WM_STATE"),
                        client.cardinals(bar, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
                        atomNames(client, bar, "_NET_WM_WINDOW_TYPE")};
    };
    auto onEveryDesktop = [&] {
        for (size_t n : {1, 2, 0}) {
            SCOPED_TRACE("desktop " + std::to_string(n));
            ASSERT_TRUE(desktops.show(n));
            EXPECT_TRUE(client.viewable(bar));
            EXPECT_EQ(hints(), expected);
        }
    };
    // The hints are asked for once the window is mapped, so they come a moment after it.
    waitUntil([&] { return hints() == expected; });
    EXPECT_EQ(hints(), expected);
    onEveryDesktop();

    // Withdrawn and mapped again by someone else: the window manager starts afresh.
    ASSERT_TRUE(run("xdotool windowunmap --sync " + std::to_string(bar)));
    ASSERT_TRUE(run("xdotool windowmap --sync " + std::to_string(bar)));
    waitUntil([&] { return hints() == expected; });
    onEveryDesktop();
}

// A second launch only hands its activation over, so it needs no display of its own.
TEST_F(GtkModeStart, ASecondLaunchShowsTheRunningInstancesPopoverAndEnds) {
    GtkVelto first(folders);
    ASSERT_NE(first.waitForBar(), 0u) << first.errors();
    ASSERT_TRUE(readVelto(first.pid()));  // on the accessibility bus, no popover yet
    for (std::string display :
         {"DISPLAY=" + gtkDesktop().display(), std::string("DISPLAY"), std::string("DISPLAY=:999")}) {
        SCOPED_TRACE(display);
        GtkVelto second(folders, {"--login", "extra"}, {display, "WAYLAND_DISPLAY"});
        auto status = second.wait();
        EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status) << second.errors();
        EXPECT_EQ(second.errors(), "");
        auto rows = popoverRows(first.pid());
        ASSERT_TRUE(rows) << "no popover shown";
        EXPECT_FALSE(rows->empty());
        EXPECT_TRUE(first.child().running());
        run("xdotool key Escape");
        ASSERT_TRUE(waitUntil([&] {
            auto read = readVelto(first.pid());
            return read && (*read)["popover"].is_null();
        }));
    }
}

TEST_F(GtkModeStart, WithoutAUsableDisplayItSaysWhatItNeedsAndFails) {
    for (std::string display : {"DISPLAY", "DISPLAY=:999", "DISPLAY=nowhere"}) {
        SCOPED_TRACE(display);
        GtkVelto velto(folders, {}, {display, "WAYLAND_DISPLAY"});
        auto status = velto.wait();
        EXPECT_TRUE(exitedWith(status, 1)) << describeStatus(status);
        EXPECT_EQ(velto.errors(), "Velto requires X11 or the Velto GNOME Shell extension on Wayland.\n");
    }
}

TEST_F(GtkModeStart, ACrashWritesAReportOfTheX11Kind) {
    for (int signo : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(signo));
        VeltoFolders own;
        GtkVelto velto(own);
        ASSERT_NE(velto.waitForBar(), 0u) << velto.errors();
        velto.child().signal(signo);
        auto status = velto.wait();
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << describeStatus(status);
        EXPECT_EQ(WTERMSIG(*status), signo);
        std::vector<std::filesystem::path> reports;
        for (const auto& entry : std::filesystem::directory_iterator(own.crashDirectory()))
            reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u);
        std::string report = readFile(reports[0]);
        EXPECT_EQ(report.rfind("Velto crash report\nSession: X11\n", 0), 0u) << report.substr(0, 200);
    }
}

}  // namespace
}  // namespace velto::test
