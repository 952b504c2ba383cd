// The bus calls of a capture: no node of the window is asked the same question twice.
// The calls are counted on their way into libdbus, in this process.

#include <gtest/gtest.h>

#include <map>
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

}  // namespace
}  // namespace velto::test
