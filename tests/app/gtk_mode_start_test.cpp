// GTK mode's start and end through the real program: the bar where it belongs, a second
// launch, a start without a display, a crash report of the X11 kind.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <csignal>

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

TEST_F(GtkModeStart, ASecondLaunchShowsTheRunningInstancesPopoverAndEnds) {
    GtkVelto first(folders);
    ASSERT_NE(first.waitForBar(), 0u) << first.errors();
    ASSERT_TRUE(readVelto(first.pid()));  // on the accessibility bus, no popover yet
    GtkVelto second(folders, {"--login", "extra"});
    auto status = second.wait();
    EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status) << second.errors();
    auto rows = popoverRows(first.pid());
    ASSERT_TRUE(rows) << "no popover shown";
    EXPECT_FALSE(rows->empty());
    EXPECT_TRUE(first.child().running());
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
