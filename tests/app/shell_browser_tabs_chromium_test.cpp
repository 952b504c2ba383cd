// Shell mode end to end with a real Chromium that has just started: the test plays the
// shell extension (it reports the focus when the browser's window maps and again at every
// title change, and ticks every 160 ms, never asking for a capture itself) and the user,
// who switches tabs with ctrl+Tab typed through XTest as soon as each page shows. Every
// switch, the first one included, must become a visit of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell_session.h"
#include "tests/desktop/browser_window.h"
#include "tests/desktop/chromium_pages.h"

namespace velto::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto tickInterval = std::chrono::milliseconds(160);  // the extension's tick
constexpr auto titlePoll = std::chrono::milliseconds(20);
// How long the user looks at a page before switching to the next tab: a quick user.
constexpr auto userPause = std::chrono::milliseconds(400);

// The extension's side of the protocol for one window.
class Extension {
public:
    Extension(ShellSession& shell, XClient& client, uint32_t window, pid_t pid)
        : shell_(shell), client_(client), window_(window), pid_(pid), start_(Clock::now()) {}

    // Runs the extension's loop until `done` holds or `span` has passed: the focus is
    // reported whenever the window's title differs from the one reported last, and a tick
    // goes out every 160 ms. Answers whether `done` held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds span) {
        auto end = Clock::now() + span;
        for (;;) {
            std::string title = windowTitle(client_, window_);
            if (title != reported_) focus(title);
            if (done()) return true;
            if (Clock::now() >= end) return false;
            if (Clock::now() >= nextTick_) tick();
            std::this_thread::sleep_for(titlePoll);
        }
    }

    void runFor(std::chrono::milliseconds span) {
        runUntil([] { return false; }, span);
    }

    const std::string& reported() const { return reported_; }
    // The visits the last reply showed.
    const json& live() const { return state_["live"]; }
    // The titles of the visits in the last reply's rows, oldest first.
    std::vector<std::string> rowTitles() const {
        std::vector<std::string> titles;
        for (const json& row : state_["rows"]) titles.push_back(row["window"]["title"]);
        return titles;
    }
    void note(const std::string& what) { log_ += "\n  " + stamp() + " " + what; }
    std::string log() const { return log_ + "\nstderr: " + shell_.errors(); }

private:
    void focus(const std::string& title) {
        reported_ = title;
        state_ = shell_.send(focusOn(windowJson(window_, "Chromium", title, {{"processID", pid_}})));
        note("focus \"" + title + "\" -> live " + live().dump());
    }

    void tick() {
        nextTick_ = Clock::now() + tickInterval;
        // A tick that changed nothing gets no reply, so the last reply still shows the state.
        auto reply = shell_.sendMaybe(json{{"action", "tick"}, {"id", window_}}.dump());
        if (!reply) return;
        state_ = *reply;
        note("tick -> live " + live().dump());
    }

    std::string stamp() const {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count()) +
               " ms";
    }

    ShellSession& shell_;
    XClient& client_;
    uint32_t window_;
    pid_t pid_;
    Clock::time_point start_;
    Clock::time_point nextTick_ = Clock::now();
    std::string reported_;
    json state_;
    std::string log_;
};

TEST(ShellBrowserTabs, EverySwitchRightAfterTheBrowserStartsIsAVisitOfItsOwn) {
    DesktopSession session;
    XClient client;
    ShellSession shell{"--shell", "exec", "", {}, true};
    const std::vector<std::string> pages{firstPage, secondPage, thirdPage};
    // Chromium asks the session bus whether accessibility is on and gives up quickly when
    // the answer is slow in coming; the variable makes it register with the bus anyway.
    ChildProcess browser(chromiumCommand(session.directory() + "/chromium-profile", pages), {"ACCESSIBILITY_ENABLED=1"},
                         false, false);

    std::optional<uint32_t> window;
    ASSERT_TRUE(waitUntil([&] { return (window = managedWindowOf(client, browser.pid())).has_value(); },
                          std::chrono::seconds(60)))
        << "the browser's window never mapped";
    ASSERT_TRUE(activateAndWait(client, *window));
    Extension extension(shell, client, *window, browser.pid());

    // First, second, third, and round to the first tab again: four visits.
    const std::vector<std::string> shown{firstPage, secondPage, thirdPage, firstPage};
    for (size_t i = 0; i < shown.size(); ++i) {
        std::string title = chromiumTitle(shown[i]);
        ASSERT_TRUE(extension.runUntil([&] { return extension.reported() == title; },
                                       i == 0 ? std::chrono::seconds(30) : std::chrono::seconds(5)))
            << "the window never showed \"" << title << "\"" << extension.log();
        if (i + 1 == shown.size()) break;
        extension.runFor(userPause);
        extension.note("ctrl+Tab");
        ASSERT_TRUE(typeKeys("ctrl+Tab"));
    }
    extension.runUntil([&] { return extension.live().size() >= shown.size(); }, std::chrono::seconds(3));

    std::vector<std::string> titles;
    for (const std::string& page : shown) titles.push_back(chromiumTitle(page));
    EXPECT_EQ(extension.live().size(), shown.size()) << extension.log();
    EXPECT_EQ(extension.rowTitles(), titles) << extension.log();
}

}  // namespace
}  // namespace velto::test
