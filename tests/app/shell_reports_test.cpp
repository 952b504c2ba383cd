// Shell mode's `reports` command against a folder handler of the test's own: a burst of
// them opens the crash-report folder once a second at most, and a later one opens it again.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/shell_session.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

constexpr char reports[] = R"({"action":"reports"})";

TEST(ShellReports, ABurstOpensTheFolderOnceASecondAtMostAndALaterOneAgain) {
    ShellSession shell;
    const FolderHandler& handler = shell.folderHandler();
    constexpr int burst = 300;
    std::string lines;
    for (int n = 1; n < burst; ++n) lines += std::string(reports) + "\n";
    auto began = std::chrono::steady_clock::now();
    shell.child().write(lines);
    shell.sendWithoutReply(reports);  // the last of the burst, and everything before it done
    auto lasted = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(handler.waitUntilIdle());
    // Each opening is followed by a second without one.
    const auto allowed = 1 + std::chrono::duration_cast<std::chrono::seconds>(lasted).count();
    const auto opened = handler.opened();
    EXPECT_GE(opened.size(), 1u);
    EXPECT_LE(static_cast<int64_t>(opened.size()), allowed) << "in " << lasted / 1ms << " ms";
    for (const std::string& path : opened) EXPECT_EQ(path, shell.crashDirectory().string());

    // Once the last opening is no longer recent, the folder opens again.
    waitUntil([&] { return std::chrono::steady_clock::now() - began > lasted + 1500ms; }, 5s);
    shell.sendWithoutReply(reports);
    EXPECT_TRUE(waitUntil([&] { return handler.opened().size() == opened.size() + 1; }));
}

}  // namespace
}  // namespace velto::test
