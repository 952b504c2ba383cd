// Switching a real Chromium window back to its captured tab: Chromium's tab strip has
// no working selection call, so the tab's "doDefault" action does it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/restore_internal.h"
#include "tests/desktop/restore_probe.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

bool hasWindow(pid_t pid, const std::string& title) {
    auto titles = accessibleWindows(pid);
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

TEST(ChromiumRestore, DoDefaultSwitchesTheTabBack) {
    DesktopSession session;
    std::filesystem::path pages = std::filesystem::path(session.directory()) / "pages";
    std::filesystem::create_directories(pages);
    std::vector<std::string> argv{"/usr/lib/chromium/chromium",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--force-renderer-accessibility",
                                  "--user-data-dir=" + (pages / "profile").string()};
    if (geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium refuses to run as root otherwise
    for (const char* name : {"Alpha", "Beta"}) {
        std::filesystem::path page = pages / (std::string(name) + ".html");
        std::ofstream(page) << "<title>Velto " << name << "</title><p>" << name << "</p>\n";
        argv.push_back("file://" + page.string());
    }
    // Chromium otherwise asks the accessibility bus whether to publish its tree, and on
    // a busy machine that question can time out, leaving the browser off the bus.
    ChildProcess browser(argv, {"ACCESSIBILITY_ENABLED=1"}, false, false);

    // Chromium shows the first page; its tab strip comes some seconds after the window.
    const std::string alpha = "Velto Alpha - Chromium", beta = "Velto Beta - Chromium";
    ASSERT_TRUE(waitUntil([&] { return hasWindow(browser.pid(), alpha); }, 60s))
        << "windows: " << testing::PrintToString(accessibleWindows(browser.pid()))
        << (browser.running() ? "" : " (Chromium ended)");
    CaptureHandle capture;
    ASSERT_TRUE(waitUntil(
        [&] {
            capture = captureWindow(browser.pid(), alpha);
            return capture && capture->selectionCount == 1;
        },
        30s));
    ASSERT_TRUE(velto_has_tab(capture.get()));
    ASSERT_TRUE(velto_tab_selected(capture.get()));

    ASSERT_TRUE(commandSucceeds("xdotool key ctrl+Tab"));
    ASSERT_TRUE(waitUntil([&] { return hasWindow(browser.pid(), beta); }));
    ASSERT_FALSE(velto_tab_selected(capture.get()));

    RestoreProbe probe;
    velto_restore(capture.get(), probe.request(0));
    EXPECT_TRUE(waitUntil([&] { return hasWindow(browser.pid(), alpha); }, 5s));
    EXPECT_TRUE(velto_tab_selected(capture.get()));
}

}  // namespace
}  // namespace velto::test
