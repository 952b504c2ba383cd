// The application as a whole process: one instance per session bus (a second launch
// pops the first one's popover up, builds no window and ends with 0), the exit status of
// a quit, a failed start that prints the X11 message and ends with 1 without stopping an
// X side that never started, and a run without an action handler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/gtk/gtk_probe_client.h"

namespace velto::test {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr DesktopOptions withoutAccessibility{.accessibility = false};
constexpr char failureText[] = "Velto requires X11 or the Velto GNOME Shell extension on Wayland.\n";

// The ids of the top-level windows named "Velto" on the screen.
std::string veltoWindows() {
    std::string out;
    if (FILE* pipe = popen("xdotool search --name '^Velto$' 2>/dev/null | sort", "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

class Instance : public SharedDesktopTest<withoutAccessibility> {};

TEST_F(Instance, SecondLaunchPopsTheFirstOneUpAndBuildsNothing) {
    GtkProbe first;
    ASSERT_TRUE(first.started());
    first.takeEvents();
    ASSERT_TRUE(first.dumpUntil([](const json& d) { return !d["window"]["screen"].empty(); }));
    std::string windows = veltoWindows();
    ASSERT_FALSE(windows.empty());
    EXPECT_FALSE(first.dump()["popover"]["visible"]);

    GtkProbe second;
    auto status = second.process().wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::string output = second.process().readAll();
    EXPECT_EQ(output, "exit 0\n");  // no activation there: no started, no desktop_stop

    EXPECT_TRUE(first.dumpUntil([](const json& d) { return d["popover"]["mapped"].get<bool>(); }));
    EXPECT_EQ(veltoWindows(), windows);
    EXPECT_THAT(first.takeActions(), Not(Contains(Action{VeltoAction::started, 0})));  // not built again
}

TEST_F(Instance, QuitEndsTheRunWithZeroAfterStoppingTheXSide) {
    GtkProbe probe;
    ASSERT_TRUE(probe.started());
    probe.takeEvents();
    auto status = probe.quit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_THAT(probe.takeEvents(), ElementsAre("desktop_stop", "exit 0"));
}

TEST_F(Instance, FailedStartPrintsTheMessageAndEndsWithOne) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
    };
    auto errors = std::filesystem::path(session->directory()) / "errors";
    for (const Case& c : {Case{"no X server", {"DISPLAY=:9999"}}, Case{"no display at all", {"DISPLAY"}},
                          Case{"the X side does not start", {"VELTO_PROBE_FAIL_START=1"}}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment = c.environment;
        environment.push_back("GTK_A11Y=none");
        ChildProcess probe({"sh", "-c", std::string("exec ") + VELTO_GTK_PROBE + " 0.42 2>" + errors.string()},
                           environment);
        std::string output = probe.readAll();
        auto status = probe.wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
        EXPECT_EQ(output, "exit 1\n");  // neither started nor desktop_stop
        std::stringstream text;
        text << std::ifstream(errors).rdbuf();
        EXPECT_THAT(text.str(), ::testing::HasSubstr(failureText));
        EXPECT_THAT(text.str(), Not(::testing::HasSubstr("cannot open display")));
    }
}

TEST_F(Instance, WithoutAHandlerTheStartAndTheClicksSendNothing) {
    // Bar mode: Back clicked, then the menu button, whose popover shows that the click on
    // Back before it was handled.
    {
        GtkProbe probe({"VELTO_PROBE_NO_HANDLER=1"});
        auto bar = probe.dumpUntil([](const json& d) {
            const json& back = d["back"]["screen"];
            return !back.empty() && back[2].get<int>() >= 30 && !d["menu"]["screen"].empty();
        });
        ASSERT_TRUE(bar);
        clickAt((*bar)["back"]["screen"]);
        clickAt((*bar)["menu"]["screen"]);
        EXPECT_TRUE(probe.dumpUntil([](const json& d) { return d["popover"]["mapped"].get<bool>(); }));
        auto status = probe.quit();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    // Top-bar mode: a short click on the Back item, decided at once.
    {
        GtkProbe probe({"VELTO_PROBE_NO_HANDLER=1", "VELTO_PROBE_TOPBAR=1"});
        probe.command({"click", "0"});
        auto status = probe.quit();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
}

}  // namespace
}  // namespace velto::test
