#include "tests/harness/desktop_session.h"

#include <gtest/gtest.h>

#include <csignal>

namespace velto::test {

TEST(DesktopSession, BringsUpEveryServiceAndTakesThemDown) {
    std::vector<pid_t> pids;
    {
        DesktopSession session;
        pids = session.servicePids();
        EXPECT_EQ(pids.size(), 4u);
        EXPECT_TRUE(commandSucceeds("xprop -root _NET_SUPPORTING_WM_CHECK"));
        EXPECT_TRUE(commandSucceeds(
            "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress"));
        session.stopWindowManager();
        session.startWindowManager();
    }
    // Reaped children are gone; a display number may be reused by another test at once,
    // so the processes, not the display, tell whether teardown happened.
    for (pid_t pid : pids) EXPECT_NE(kill(pid, 0), 0) << pid;
}

}  // namespace velto::test
