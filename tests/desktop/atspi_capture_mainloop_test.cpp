// Capturing on a worker while a GLib main loop owns the default main context on another
// thread, as in the GTK application: libatspi must start on that loop, not on the worker.
// A test program of its own, because libatspi must not have started in this process yet.

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "desktop/atspi_internal.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

namespace velto::test {
namespace {

TEST(CaptureBesideMainLoop, StartsAccessibilityOnTheLoopThread) {
    DesktopSession session;
    FixtureApp app({}, false);

    auto loop = own(g_main_loop_new(nullptr, FALSE));
    std::thread loopThread([&] { g_main_loop_run(loop.get()); });
    ASSERT_TRUE(waitUntil([&] { return g_main_loop_is_running(loop.get()); }));

    // The worker waits for the loop to run the start-up, so the very first test succeeds.
    std::thread worker([&] {
        EXPECT_TRUE(atspi_ready());
        CaptureHandle capture;
        EXPECT_TRUE(waitUntil([&] {
            // A fixture that has just started can miss the 90 ms call time-out.
            capture = captureWindow(app.pid(), app.title());
            return capture && velto_has_tab(capture.get()) && velto_tab_selected(capture.get());
        }));
    });
    worker.join();

    g_main_loop_quit(loop.get());
    loopThread.join();
}

}  // namespace
}  // namespace velto::test
