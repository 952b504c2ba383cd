// Capturing before the accessibility bus exists, and once it has come up. A test
// program of its own, because libatspi must not have started in this process yet.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

namespace velto::test {
namespace {

TEST(CaptureWithoutBus, NothingUntilTheBusComesUpThenWorks) {
    DesktopSession session(DesktopOptions{.accessibility = false});
    // An address nobody listens on: the session bus must not start a bus launcher for us.
    std::string nowhere = "unix:path=" + session.directory() + "/no-accessibility-bus";
    setenv("AT_SPI_BUS_ADDRESS", nowhere.c_str(), 1);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(velto_capture(getpid(), "Velto Fixture"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    unsetenv("AT_SPI_BUS_ADDRESS");
    session.startAccessibility();
    FixtureApp app({}, false);
    CaptureHandle capture;
    ASSERT_TRUE(waitUntil([&] {
        // A fixture that has just started can miss the 90 ms call time-out.
        capture = captureWindow(app.pid(), app.title());
        return capture && velto_has_tab(capture.get()) && velto_tab_selected(capture.get());
    }));
}

}  // namespace
}  // namespace velto::test
