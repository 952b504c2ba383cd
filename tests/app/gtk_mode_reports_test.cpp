// GTK mode's "Show Crash Reports" against a folder handler of the test's own: the handler
// gets the environment Velto was started with, not the renderer settings Velto makes for
// itself, whether or not the user had set them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/folder_handler.h"
#include "tests/app/gtk_session.h"

namespace velto::test {
namespace {

using GtkModeReports = GtkModeTest;

// The entries of `environment` that `in` does not hold with the same value.
std::vector<std::string> missingFrom(const Environment& in, const Environment& environment) {
    std::vector<std::string> missing;
    for (const auto& [name, value] : environment) {
        auto there = in.find(name);
        if (there == in.end() || there->second != value) missing.push_back(name + "=" + value);
    }
    return missing;
}

TEST_F(GtkModeReports, TheFolderHandlerGetsTheEnvironmentVeltoWasStartedWith) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
    };
    for (const Case& c : {Case{"the renderer left to Velto", {"GDK_DEBUG", "GSK_RENDERER"}},
                          Case{"the user's own renderer settings", {"GDK_DEBUG=", "GSK_RENDERER=cairo"}}}) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory records;
        FolderHandler handler(folders.data(), folders.config(), records.path());
        ASSERT_NO_FATAL_FAILURE(start(c.environment));
        const Environment started = startingEnvironment(velto->pid());
        ASSERT_FALSE(started.empty());
        ASSERT_TRUE(press("Velto", "button Show Crash Reports"));
        auto pressed = readVelto(velto->pid(), 10, "Show Crash Reports");
        ASSERT_TRUE(pressed && (*pressed)["pressed"].get<bool>());
        ASSERT_TRUE(waitUntil([&] { return !handler.opened().empty(); })) << velto->errors();
        ASSERT_TRUE(handler.waitUntilIdle());
        EXPECT_THAT(handler.opened(), ::testing::ElementsAre(folders.crashDirectory().string()));
        auto environments = handler.environments();
        ASSERT_EQ(environments.size(), 1u);
        Environment got = environments[0];
        // What the launcher adds for the program it starts.
        got.erase("GIO_LAUNCHED_DESKTOP_FILE");
        got.erase("GIO_LAUNCHED_DESKTOP_FILE_PID");
        EXPECT_THAT(missingFrom(started, got), ::testing::IsEmpty()) << "added or changed for the handler";
        EXPECT_THAT(missingFrom(got, started), ::testing::IsEmpty()) << "not handed on";
        auto status = velto->stop();
        ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status);
    }
}

}  // namespace
}  // namespace velto::test
