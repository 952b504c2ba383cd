// What velto_observe reports for the active window, against windows of real processes
// under Xvfb and openbox.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

// Makes windows of different kinds active and compares what velto_observe passes to its two
// callbacks. The callbacks are plain functions, so they leave their results in globals, which
// observe() clears before each run and which stay readable until the next. A window has to be
// active before observe() is called, hence the waiting activation in front. Two outcomes are easy
// to confuse: a single report equal to `nothing` means the callback ran with zeros and nulls,
// while an empty list means it was not called at all.
struct Report {
    uint32_t window;
    int32_t pid;
    std::optional<std::string> application, title;
    bool operator==(const Report&) const = default;
};

// Used by the test framework to print reports when a match fails. std::dec has to undo std::hex,
// or the process id would come out in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "(0x" << std::hex << r.window << std::dec << ", " << r.pid << ", " << r.application.value_or("none")
               << ", " << r.title.value_or("none") << ")";
}

std::vector<Report> reports;
std::vector<std::string> asked;
bool titlesWanted = true;

bool wantsTitle(const char* application) {
    asked.emplace_back(application);
    return titlesWanted;
}

void windowReported(uint32_t window, int32_t pid, const char* application, const char* title) {
    // Null becomes nullopt while "" stays an empty string, since the tests tell a withheld title
    // from an empty one. The text is copied, so it outlives the callback.
    auto text = [](const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; };
    reports.push_back({window, pid, text(application), text(title)});
}

std::vector<Report> observe(bool wanted = true) {
    reports.clear();
    asked.clear();
    titlesWanted = wanted;
    velto_observe(wantsTitle, windowReported);
    return reports;
}

const Report nothing{0, 0, std::nullopt, std::nullopt};

class Observe : public ::testing::Test {
protected:
    StartedDesktop desktop;
    XClient client;
};

struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<std::string> application, title;  // both none: nothing to record
    // False for a window without _NET_WM_PID, whose report must carry process id 0.
    bool pid = true;
};

// The 4095 letters and the two bytes of "é" make 4097 bytes, and 903 times "b" fills up to 5000. A
// cut at 4096 keeps only the first byte of "é", which is invalid alone, so the expected title ends
// in the replacement character EF BF BD.
std::string longTitle() {
    std::string title(4095, 'a');
    title += "\xc3\xa9";  // "é" across the 4096-byte cut
    return title + std::string(5000 - title.size(), 'b');
}

TEST_F(Observe, ReportsEachKindOfActiveWindow) {
    ASSERT_TRUE(desktop.started());
    // Rows with {} for both texts expect `nothing`. An absent WM_CLASS is such a row, but one
    // without terminators is still reported, with an empty application. Bytes that are not UTF-8,
    // such as E9 in "caf\xe9", turn into EF BF BD.
    const std::vector<Case> cases{
        {"normal window", {"--type", "normal", "--name", "Notes — draft"}, "X11Window", "Notes — draft"},
        {"no window type", {"--name", "Untyped"}, "X11Window", "Untyped"},
        {"normal among types", {"--type", "dialog", "--type", "normal", "--name", "Both"}, "X11Window", "Both"},
        {"dialog", {"--type", "dialog", "--name", "Open File"}, {}, {}},
        {"utility", {"--type", "utility", "--name", "Palette"}, {}, {}},
        {"only WM_NAME, bytes made valid", {"--wm-name", "caf\xe9"}, "X11Window", "caf\xef\xbf\xbd"},
        {"empty _NET_WM_NAME wins over WM_NAME", {"--name", "", "--wm-name", "Legacy"}, "X11Window", ""},
        {"no title at all", {}, "X11Window", ""},
        {"title cut at 4096 bytes", {"--name", longTitle()}, "X11Window", std::string(4095, 'a') + "\xef\xbf\xbd"},
        {"class made valid", {"--class", "tool,T\xffol", "--name", "T"}, "T\xef\xbf\xbdol", "T"},
        {"WM_CLASS without terminators", {"--raw-class", "abcd", "--name", "Raw"}, "", "Raw"},
        {"no WM_CLASS", {"--no-class", "--name", "Classless"}, {}, {}},
        {"no _NET_WM_PID", {"--no-pid", "--name", "Pidless"}, "X11Window", "Pidless", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one case only, so each case activates a new window.
        FixtureWindow window(c.arguments);
        ASSERT_TRUE(activateAndWait(client, window.id()));
        Report expected =
            c.application ? Report{window.id(), c.pid ? window.pid() : 0, c.application, c.title} : nothing;
        EXPECT_THAT(observe(), ::testing::ElementsAre(expected));
        EXPECT_TRUE(velto_focused(window.id()));
    }
}

TEST_F(Observe, UnwantedApplicationIsReportedWithoutTitleWhateverItsType) {
    for (const char* type : {"normal", "dialog"}) {
        FixtureWindow window({"--class", "secret,Vault", "--type", type, "--name", "Balance"});
        ASSERT_TRUE(activateAndWait(client, window.id()));
        // With its title wanted, a dialog yields `nothing`. Here it is reported with process id
        // and application, so a refused title takes precedence over the window type.
        EXPECT_THAT(observe(false), ::testing::ElementsAre(Report{window.id(), window.pid(), "Vault", std::nullopt}));
        EXPECT_THAT(asked, ::testing::ElementsAre("Vault"));
    }
}

TEST_F(Observe, OwnProcessAndOwnWindowCallNeitherCallback) {
    FixtureWindow other({"--name", "Other"});
    // The window carries this test's process id in its property, which is what makes it count as
    // the own process.
    FixtureWindow ours({"--pid", std::to_string(getpid()), "--name", "Ours"});
    ASSERT_TRUE(activateAndWait(client, ours.id()));
    EXPECT_THAT(observe(), ::testing::IsEmpty());
    EXPECT_THAT(asked, ::testing::IsEmpty());
    // Being left out of the reports does not stop the window from counting as focused.
    EXPECT_TRUE(velto_focused(ours.id()));
    EXPECT_FALSE(velto_focused(other.id()));

    // The own window counts even without a process id on it.
    client.removeProperty(desktop.ownWindow(), "_NET_WM_PID");
    // Written straight to the root, where the window manager normally keeps it, so the own window
    // becomes the active one without being activated.
    client.setCardinals(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {desktop.ownWindow()});
    EXPECT_THAT(observe(), ::testing::IsEmpty());
    EXPECT_TRUE(velto_focused(desktop.ownWindow()));
}

TEST_F(Observe, FocusedIsReadFromAnotherThread) {
    FixtureWindow first({"--name", "First"}), second({"--name", "Second"});
    ASSERT_TRUE(activateAndWait(client, first.id()));
    observe();
    // Each flag starts as the opposite of the expected answer, so a thread that read nothing would
    // fail the test. The join makes the plain bools safe to read afterwards.
    bool firstFocused = false, secondFocused = true;
    std::thread reader([&] {
        firstFocused = velto_focused(first.id());
        secondFocused = velto_focused(second.id());
    });
    reader.join();
    EXPECT_TRUE(firstFocused);
    EXPECT_FALSE(secondFocused);
}

TEST_F(Observe, RootOrNoActiveWindowReportsNothingToRecord) {
    FixtureWindow window({"--name", "Any"});
    ASSERT_TRUE(activateAndWait(client, window.id()));
    // The root window and the id 0 both stand for no active window, and each must still produce
    // one report.
    client.setCardinals(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {client.root()});
    EXPECT_THAT(observe(), ::testing::ElementsAre(nothing));
    client.setCardinals(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {0});
    EXPECT_THAT(observe(), ::testing::ElementsAre(nothing));
    EXPECT_FALSE(velto_focused(window.id()));
}

}  // namespace
}  // namespace velto::test
