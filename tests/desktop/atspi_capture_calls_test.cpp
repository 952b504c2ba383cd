// The bus calls of a capture: no node of the window is asked the same question twice,
// and other applications on the bus cost nothing once they have been seen.
// The calls are counted on their way into libdbus, in this process.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bus_calls.h"
#include "desktop/atspi_internal.h"
#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/fixture_app.h"

namespace velto::test {
namespace {

using CaptureCalls = SharedDesktopWithDocuments<>;

// The calls of one capture on the application's objects, as "method destination path"
// (the registry and the bus daemon, asked for the list of applications, are left out).
std::vector<std::string> callsOfCapture(const FixtureApp& app) {
    return bench::applicationCallsOf([&] { EXPECT_TRUE(captureWindow(app.pid(), app.title())); });
}

// Every call of one capture, the registry's and the bus daemon's included, in order.
std::vector<std::string> everyCallOfCapture(const FixtureApp& app) {
    bench::callTrace.clear();
    bench::tally = true;
    EXPECT_TRUE(captureWindow(app.pid(), app.title()));
    bench::tally = false;
    return bench::callTrace;
}

TEST_F(CaptureCalls, EveryNodeIsAskedEachQuestionOnce) {
    FixtureApp app({"--documents", document("one.txt"), document("two.txt"), document("three.txt")});
    for (const char* line : {"select-row 12", "scroll list 100", "focus entry", "select entry 2 8"})
        ASSERT_TRUE(app.command(line).value("ok", false)) << line;
    // The second capture meets nodes whose cached answers the first one left behind and
    // libatspi's cache was cleared in between: that is the capture every later one is.
    callsOfCapture(app);
    std::map<std::string, int> asked;
    for (const std::string& call : callsOfCapture(app)) ++asked[call];
    ASSERT_FALSE(asked.empty());
    // The state sets included: libatspi would read those again by itself before other
    // calls on their nodes once its cache was cleared.
    for (const auto& [call, times] : asked) EXPECT_EQ(times, 1) << call;
}

TEST_F(CaptureCalls, OtherApplicationsOnTheBusAddNoCallsOnceSeen) {
    FixtureApp app;
    everyCallOfCapture(app);
    const std::vector<std::string> alone = everyCallOfCapture(app);
    ASSERT_FALSE(alone.empty());

    std::vector<std::unique_ptr<FixtureApp>> others;
    for (int i = 0; i < 10; ++i)
        others.push_back(std::make_unique<FixtureApp>(
            std::vector<std::string>{"--title", "Other " + std::to_string(i), "--no-notebook", "--no-browse"}, false));
    for (auto& other : others) ASSERT_TRUE(other->waitForWindow(other->title()));
    everyCallOfCapture(app);  // the first capture after they came looks each of them up once
    EXPECT_EQ(everyCallOfCapture(app), alone);
    // Their windows are found all the same.
    for (auto& other : others) EXPECT_TRUE(captureWindow(other->pid(), other->title())) << other->title();
}

TEST_F(CaptureCalls, ARestartedApplicationIsFoundUnderItsNewProcess) {
    auto app = std::make_unique<FixtureApp>();
    const std::string title = app->title();
    const pid_t before = app->pid();
    ASSERT_TRUE(captureWindow(before, title));
    app.reset();
    app = std::make_unique<FixtureApp>();
    ASSERT_EQ(app->title(), title);
    EXPECT_TRUE(captureWindow(app->pid(), title));
    EXPECT_FALSE(captureWindow(before, title));
}

}  // namespace
}  // namespace velto::test
