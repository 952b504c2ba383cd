#include "tests/harness/desktop_session.h"

#include <gtest/gtest.h>

namespace velto::test {

TEST(DesktopSession, BringsUpEveryServiceAndTakesThemDown) {
    std::string display;
    {
        DesktopSession session;
        display = session.display();
        EXPECT_TRUE(commandSucceeds("xprop -root _NET_SUPPORTING_WM_CHECK"));
        EXPECT_TRUE(commandSucceeds(
            "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress"));
        session.stopWindowManager();
        session.startWindowManager();
    }
    EXPECT_FALSE(commandSucceeds("xprop -display " + display + " -root"));
}

}  // namespace velto::test
