// Capturing a real Chromium window: the browser walk finds the selected tab of its strip.

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bus_calls.h"
#include "desktop/atspi_internal.h"
#include "tests/desktop/chromium_pages.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

namespace velto::test {
namespace {

// Every application on the bus with its process id and window count, for failure messages.
std::string applicationsOnBus() {
    std::string text;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    int count = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : -1;
    for (int i = 0; i < count; ++i) {
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!application) continue;
        text += accessibleName(application.get()) + "[" +
                std::to_string(atspi_accessible_get_process_id(application.get(), nullptr)) +
                "]:" + std::to_string(atspi_accessible_get_child_count(application.get(), nullptr)) + " ";
    }
    return text;
}

// Performs the tab's default action, which is how Chromium's tabs are switched.
bool clickTab(AtspiAccessible* tab) {
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(tab));
    if (!action) return false;
    int count = atspi_action_get_n_actions(action.get(), nullptr);
    for (int i = 0; i < count; ++i) {
        GText name(atspi_action_get_action_name(action.get(), i, nullptr));
        if (name && std::string(name.get()) == "doDefault") return atspi_action_do_action(action.get(), i, nullptr);
    }
    return false;
}

TEST(CaptureChromium, FindsTheSelectedTabOfTheStrip) {
    DesktopSession session;
    // Chromium asks the session bus whether accessibility is on and gives up quickly when
    // the answer is slow in coming; the variable makes it register with the bus anyway.
    ChildProcess browser(chromiumCommand(session.directory() + "/chromium-profile"), {"ACCESSIBILITY_ENABLED=1"}, false,
                         false);

    // The tab strip shows up a few seconds after launch. Until the page has loaded, the
    // window is "Untitled - Chromium" and its selected tab "Untitled": a capture then is
    // consistent, but not yet of the page this test is about.
    const std::string title = firstPage + " - Chromium";
    std::string seen;
    CaptureHandle capture;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto windows = accessibleWindows(browser.pid());
            seen = std::to_string(windows.size()) + " windows";
            for (const std::string& name : windows) {
                if (name.find(" - Chromium") == std::string::npos) continue;
                capture = captureWindow(browser.pid(), name);
                seen =
                    "window \"" + name + "\": " +
                    (capture ? std::to_string(capture->selectionCount) + " selections, first \"" +
                                   (capture->selectionCount ? accessibleName(capture->selections[0].child) : "") + "\""
                             : "no capture");
                if (name == title && capture && capture->selectionCount == 1 &&
                    accessibleName(capture->selections[0].child) == firstPage)
                    return true;
            }
            return false;
        },
        std::chrono::seconds(60)))
        << "last seen: " << seen << "; browser " << browser.pid() << "; on the bus: " << applicationsOnBus();

    EXPECT_EQ(capture->selections[0].kind, selectedPageTab);
    EXPECT_EQ(atspi_accessible_get_role(capture->selections[0].container, nullptr), ATSPI_ROLE_PAGE_TAB_LIST);
    EXPECT_EQ(capture->scrollCount, 0);
    EXPECT_EQ(capture->textField, nullptr);
    EXPECT_EQ(capture->tab, nullptr);
    ASSERT_TRUE(velto_has_tab(capture.get()));
    EXPECT_TRUE(velto_tab_selected(capture.get()));
    EXPECT_TRUE(velto_tab_open(capture.get()));

    // A later capture, after libatspi's cache of the browser was cleared, asks each node
    // of the window each question once, its state set included. The only state set the
    // browser walk needs is the strip's: libatspi reads no other again behind its back,
    // the selected tab's included, which the walk meets through the strip's selection
    // rather than as a child.
    CaptureHandle again;
    std::map<std::string, int> asked;
    for (const std::string& call : bench::applicationCallsOf([&] { again = captureWindow(browser.pid(), title); }))
        ++asked[call];
    ASSERT_TRUE(again && again->selectionCount == 1);
    EXPECT_FALSE(asked.empty());
    for (const auto& [call, times] : asked) EXPECT_EQ(times, 1) << call;
    const std::string stripPath = ATSPI_OBJECT(again->selections[0].container)->path;
    for (const auto& [call, times] : asked) {
        if (call.rfind("GetState ", 0) != 0) continue;
        EXPECT_EQ(call.substr(call.rfind(' ') + 1), stripPath) << call;
    }

    // Switching to the other tab: the captured one is no longer selected but still open.
    AtspiAccessible* strip = capture->selections[0].container;
    int ours = atspi_accessible_get_index_in_parent(capture->selections[0].child, nullptr);
    std::optional<int> other;
    for (int i = 0; i < atspi_accessible_get_child_count(strip, nullptr) && !other; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(strip, i, nullptr));
        if (i != ours && child && atspi_accessible_get_role(child.get(), nullptr) == ATSPI_ROLE_PAGE_TAB) {
            ASSERT_TRUE(clickTab(child.get()));
            other = i;
        }
    }
    ASSERT_TRUE(other);
    EXPECT_TRUE(waitUntil([&] { return !velto_tab_selected(capture.get()); }));
    EXPECT_TRUE(velto_tab_open(capture.get()));
}

}  // namespace
}  // namespace velto::test
