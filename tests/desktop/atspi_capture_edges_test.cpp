// Captures at the edges: telling document tabs apart, the budgets, windows that share a
// title, and applications that stop answering.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/atspi_internal.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

namespace velto::test {
namespace {

// The name must start the title, which then either ends or goes on with exactly one space and an
// opening parenthesis, hyphen, en dash or em dash. So "notes - Editor" matches, while "notes  - x"
// with two spaces and "notes " with nothing after the space do not. An empty or null name matches
// no title.
TEST(TitleMatches, NameAloneOrFollowedByFolderOrDash) {
    struct Case {
        const char* title;
        const char* name;
        bool matches;
    } cases[] = {
        {"notes", "notes", true},
        {"notes (~/)", "notes", true},
        {"notes - Editor", "notes", true},
        {"notes \u2013 x", "notes", true},
        {"notes \u2014 x", "notes", true},
        {"notes2", "notes", false},
        {"notes: x", "notes", false},
        {"notes  - x", "notes", false},
        {"notes ", "notes", false},
        {"notes x", "notes", false},
        {"notes", "", false},
        {"notes", nullptr, false},
        {"note", "notes", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(title_matches(c.title, c.name), c.matches) << c.title << " / " << (c.name ? c.name : "null");
}

// The tests share one desktop session, created once for the suite, but each starts its own
// FixtureApp, so titles, selections and scroll values do not carry over from one test to the next.
class CaptureEdges : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = new DesktopSession(); }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }

    // Sends a command and waits until the window can be found under the title given in the reply.
    // Captures look windows up by title, so one made right after a title change could otherwise
    // find nothing. Returns that title for the capture that follows.
    static std::string settle(FixtureApp& app, const std::string& command) {
        auto state = app.command(command);
        EXPECT_TRUE(state.value("ok", false)) << command << ": " << state.dump();
        std::string title = state.value("title", "");
        EXPECT_TRUE(app.waitForWindow(title)) << title;
        return title;
    }

    // Captures until `wanted` holds or a few seconds passed, answering the last capture:
    // on a loaded machine a walk that needs most of its budget can run out of time.
    template <class Wanted>
    static CaptureHandle captureUntil(FixtureApp& app, Wanted wanted) {
        // Declared outside the lambda so that the last attempt survives a timeout. It can be null
        // or fail `wanted`, so callers still check what they get.
        CaptureHandle capture;
        waitUntil([&] {
            capture = captureWindow(app.pid(), app.title());
            return capture && wanted(*capture);
        });
        return capture;
    }

    static DesktopSession* session;
};

DesktopSession* CaptureEdges::session = nullptr;

// The four paths become tabs 0 to 3. Tabs 0 and 1 are both called "notes" and differ only in their
// folder, so a bare "notes" gives each of them 1 point and no winner, whereas "notes (/srv/docs)"
// gives tab 0 its 2 points against 1 for tab 1. Every case runs in the same application window.
TEST_F(CaptureEdges, TheTitleSinglesOutOneDocumentTab) {
    std::string home = g_get_home_dir();
    FixtureApp app({"--no-notebook", "--no-browse", "--documents", "/srv/docs/notes", home + "/notes",
                    home + "/Documents/work/report", "/srv/docs/plan"});
    struct Case {
        std::set<int> selected;
        std::string title;
        int tab;  // -1: the capture is ambiguous
    } cases[] = {
        {{}, "notes (/srv/docs)", 0},  // folder form 2 beats title match 1
        {{}, "notes (~/)", 1},         // the home directory itself
        {{}, "notes (" + home + ")", 1},
        {{}, "notes (~)", -1},  // both only match the name: a tie
        {{}, "notes", -1},
        {{}, "report (~/Documents/work)", 2},
        {{}, "report", 2},  // one title match is enough
        {{}, "plan \u2014 Editor", 3},
        {{}, "notes2 - Editor", -1},  // nothing scores
        {{}, "plan  - Editor", -1},
        {{3}, "notes (/srv/docs)", 3},  // the selected tab beats the folder form
        {{2, 3}, "report", -1},         // two selected tabs
    };
    for (const Case& c : cases) {
        // Each tab is marked or unmarked explicitly, because the application keeps the marks of
        // the previous case.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(
                app.command("mark-doc " + std::to_string(i) + (c.selected.count(i) ? " 1" : " 0")).value("ok", false));
        settle(app, "title " + c.title);
        CaptureHandle capture = captureWindow(app.pid(), c.title);
        ASSERT_TRUE(capture) << c.title;
        if (c.tab < 0) {
            EXPECT_TRUE(capture->ambiguous) << c.title;
            EXPECT_EQ(capture->tab, nullptr) << c.title;
            EXPECT_FALSE(velto_has_tab(capture.get())) << c.title;
            continue;
        }
        EXPECT_FALSE(capture->ambiguous) << c.title;
        ASSERT_NE(capture->tab, nullptr) << c.title;
        // Scores the captured list a second time, with the captured tab passed in, and expects the
        // same winner. The deadline is an absolute monotonic time in microseconds. Positions count
        // from 1, so tab 2 is expected at position 3.
        DocumentTabScore again = best_document_tab(capture->tabList, capture->tab, c.title.c_str(),
                                                   g_get_monotonic_time() + CaptureLimits::budget);
        Ref<AtspiAccessible> best(again.best);
        // Compares pointers: the second scoring must arrive at the same accessible object, not
        // merely one with an equal name.
        EXPECT_EQ(best.get(), capture->tab) << c.title;
        EXPECT_EQ(again.position, c.tab + 1) << c.title;
        EXPECT_EQ(again.tabCount, 4);
        EXPECT_TRUE(velto_has_tab(capture.get()));
    }
}

TEST_F(CaptureEdges, OnlyARegularFileIsKeptAsTheDocument) {
    auto dir = std::filesystem::path(session->directory()) / "kinds";
    std::filesystem::create_directories(dir / "folder");
    std::ofstream(dir / "regular") << "text\n";
    std::filesystem::create_symlink(dir / "regular", dir / "link");
    FixtureApp app({"--no-notebook", "--no-browse", "--documents", (dir / "folder").string(), (dir / "link").string(),
                    (dir / "regular").string(), (dir / "missing").string()});
    // In the order of the arguments: folder, link, regular file, missing path. The link is refused
    // although it leads to a regular file, so the check looks at the link itself and does not
    // follow it.
    const bool kept[] = {false, false, true, false};
    for (int i = 0; i < 4; ++i) {
        std::string title = settle(app, "select-doc " + std::to_string(i));
        CaptureHandle capture = captureWindow(app.pid(), title);
        ASSERT_TRUE(capture);
        ASSERT_NE(capture->tab, nullptr) << title;
        EXPECT_EQ(capture->documentPath != nullptr, kept[i]) << title;
        // Holds for the three tabs without a kept path too: with no document recorded there is
        // nothing that could have changed.
        EXPECT_TRUE(same_document(capture.get())) << title;
    }
}

TEST_F(CaptureEdges, ReplacedFileIsAnotherDocument) {
    auto path = std::filesystem::path(session->directory()) / "replaced.txt";
    std::ofstream(path) << "first\n";
    FixtureApp app({"--no-notebook", "--no-browse", "--documents", path.string()});
    CaptureHandle capture = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(capture);
    ASSERT_NE(capture->documentPath, nullptr);
    EXPECT_TRUE(same_document(capture.get()));
    auto replacement = path.string() + ".new";
    std::ofstream(replacement) << "second\n";
    // The rename puts another file under an unchanged path, so comparing path strings alone could
    // not tell the two documents apart.
    std::filesystem::rename(replacement, path);
    EXPECT_FALSE(same_document(capture.get()));
}

// With two document lists the capture settles on neither, even though each holds a single tab.
// Without a tab, the open and selected questions both answer false.
TEST_F(CaptureEdges, SecondDocumentListMakesTheCaptureAmbiguous) {
    FixtureApp app({"--no-notebook", "--no-browse", "--documents", "/srv/a/one", "--second-documents", "/srv/b/two"});
    CaptureHandle capture = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->ambiguous);
    EXPECT_FALSE(velto_has_tab(capture.get()));
    EXPECT_FALSE(velto_tab_open(capture.get()));
    EXPECT_FALSE(velto_tab_selected(capture.get()));
}

// Tries both sides of the limit: with 60 tabs the first one, "tab0", is found, with 61 none is.
// The longer list is skipped, not treated as a tie, so the capture is not ambiguous.
TEST_F(CaptureEdges, ListOfMoreThanSixtyTabsIsNotScored) {
    for (int count : {60, 61}) {
        std::vector<std::string> arguments{"--no-notebook", "--no-browse", "--documents"};
        for (int i = 0; i < count; ++i) arguments.push_back("/srv/many/tab" + std::to_string(i));
        FixtureApp app(arguments);
        bool scored = count <= CaptureLimits::maxChildren;
        // Repeats the capture only where a tab is expected. Waiting for a tab that must not appear
        // would use up the whole timeout.
        CaptureHandle capture = scored ? captureUntil(app, [](const VeltoCapture& c) { return c.tab != nullptr; })
                                       : captureWindow(app.pid(), app.title());
        ASSERT_TRUE(capture) << count;
        EXPECT_FALSE(capture->ambiguous) << count;
        EXPECT_EQ(accessibleName(capture->tab), scored ? "tab0" : "") << count;
    }
}

// The thirteen bars are set to 10, 20 and so on up to 130. The values kept must be the first ones
// in order, so it is the last bar, at 130, that is dropped.
TEST_F(CaptureEdges, TwelveScrollBarsAreKept) {
    FixtureApp app({"--no-notebook", "--no-browse", "--scrollbars", "13"});
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(
            app.command("scroll extra" + std::to_string(i) + " " + std::to_string(10 * (i + 1))).value("ok", false));
    CaptureHandle capture = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->scrollCount, CaptureLimits::maxScrolls);
    for (int i = 0; i < capture->scrollCount; ++i) EXPECT_EQ(capture->scrolls[i].value, 10.0 * (i + 1)) << i;
}

// For a value the application does not answer in time libatspi gives back an uninitialised
// number and no error, which a capture would keep and a restore would scroll to; the
// capture's own read sees the missing answer.
TEST_F(CaptureEdges, AScrollValueNotAnsweredInTimeIsNoValue) {
    FixtureApp app({"--no-notebook", "--no-browse", "--scrollbars", "1"});
    ASSERT_TRUE(app.command("scroll extra0 70").value("ok", false));
    CaptureHandle capture = captureUntil(app, [](const VeltoCapture& k) { return k.scrollCount == 1; });
    ASSERT_TRUE(capture);
    // Borrowed from the capture, which has to stay alive for as long as the pointer is used.
    AtspiAccessible* scrollBar = capture->scrolls[0].scrollBar;
    EXPECT_EQ(read_current_value(scrollBar), 70.0);
    // A stopped process keeps its bus connection but sends no replies, so the read runs into its
    // timeout instead of a disconnection.
    app.process().signal(SIGSTOP);
    EXPECT_EQ(read_current_value(scrollBar), std::nullopt);
    app.process().signal(SIGCONT);
    // Polled, because the application needs a moment after SIGCONT before it answers again.
    EXPECT_TRUE(waitUntil([&] { return read_current_value(scrollBar) == 70.0; }));
}

// Each budget is tested by a pair of cases just inside and just outside it. The bar sits four
// levels below the nesting count: 35 puts it at depth 39, which is still visited, and 36 at depth
// 40, which is not.
TEST_F(CaptureEdges, WalkEndsAtItsNodeAndDepthBudget) {
    struct Case {
        std::vector<std::string> arguments;
        int scrolls;
    } cases[] = {
        {{"--filler", "3"}, 1},  // about 160 nodes before the scroll bar
        {{"--filler", "4"}, 0},  // more than 180
        {{"--nest", "35"}, 1},   // the scroll bar at depth 39
        {{"--nest", "36"}, 0},   // at depth 40
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--no-notebook", "--no-browse", "--scrollbars", "1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        FixtureApp app(arguments);
        CaptureHandle capture = c.scrolls ? captureUntil(app, [](const VeltoCapture& k) { return k.scrollCount > 0; })
                                          : captureWindow(app.pid(), app.title());
        ASSERT_TRUE(capture) << c.arguments[1];
        EXPECT_EQ(capture->scrollCount, c.scrolls) << c.arguments[0] << " " << c.arguments[1];
    }
}

TEST_F(CaptureEdges, TwoWindowsWithOneTitleAreNotCaptured) {
    FixtureApp app({"--windows", "1"});
    // Process and title are all a capture has to pick a window by, so two equal titles yield null
    // and not a guess.
    EXPECT_EQ(velto_capture(app.pid(), app.title().c_str()), nullptr);
    std::string renamed = settle(app, "title Renamed window");
    EXPECT_TRUE(captureWindow(app.pid(), renamed));
    // app.title() still gives the title from the start, which after the rename belongs to one
    // window only.
    EXPECT_TRUE(captureWindow(app.pid(), app.title()));  // the other window now stands alone
}

TEST_F(CaptureEdges, UnknownTitleOrProcessFindsNothing) {
    FixtureApp app;
    EXPECT_EQ(velto_capture(app.pid(), "No such window"), nullptr);
    // Dropping the first character shows that a part of the title is not enough. The next check
    // pairs a correct title with another process id, which must not match either.
    EXPECT_EQ(velto_capture(app.pid(), app.title().substr(1).c_str()), nullptr);
    EXPECT_EQ(velto_capture(app.pid() + 100000, app.title().c_str()), nullptr);
}

// A frozen application answers nothing: the capture gives up once its budget is spent.
TEST_F(CaptureEdges, StoppedApplicationYieldsNothingWithoutHanging) {
    FixtureApp app;
    // Shows that the window can be captured at all, so the null further down comes from the stop.
    ASSERT_TRUE(captureWindow(app.pid(), app.title()));
    app.process().signal(SIGSTOP);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(velto_capture(app.pid(), app.title().c_str()), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    app.process().signal(SIGCONT);
    EXPECT_TRUE(waitUntil([&] { return bool(captureWindow(app.pid(), app.title())); }));
}

// Killed while another thread captures it over and over: every capture ends, the ones
// after the kill with nothing, and what was captured before can still be released.
TEST_F(CaptureEdges, KilledApplicationDuringCaptures) {
    FixtureApp app({"--documents", "/srv/k/one", "/srv/k/two"});
    pid_t pid = app.pid();
    std::string title = app.title();
    ASSERT_TRUE(captureWindow(pid, title));
    std::atomic<bool> killed{false};
    std::atomic<int> nullsAfterKill{0};
    std::atomic<long> slowest{0};
    std::atomic<int> captured{0};
    // Filled by the worker alone; the test thread reads it only after the join, so it needs no
    // lock.
    std::vector<CaptureHandle> kept;
    std::thread worker([&] {
        while (nullsAfterKill < 3) {
            // Read before the capture starts, and set only after the signal was sent. A capture
            // already under way at the kill may fail as well, but does not count among the three
            // empty results that end the loop.
            bool afterKill = killed;
            auto start = std::chrono::steady_clock::now();
            CaptureHandle capture = captureWindow(pid, title);
            auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            // The worker is the only writer, so reading and then storing the maximum loses no
            // update.
            slowest = std::max<long>(slowest, took.count());
            if (capture) {
                kept.push_back(std::move(capture));
                ++captured;
            } else if (afterKill) {
                ++nullsAfterKill;
            }
        }
    });
    // Makes sure captures exist from before the kill, so that the checks on `kept` have something
    // to work on.
    ASSERT_TRUE(waitUntil([&] { return captured >= 2; }));
    app.process().signal(SIGKILL);
    killed = true;
    worker.join();
    EXPECT_LT(slowest, 2000);
    for (auto& capture : kept) {
        // The captured nodes now belong to a process that is gone: asking about them must answer
        // false.
        EXPECT_FALSE(velto_tab_open(capture.get()));
        EXPECT_FALSE(velto_tab_selected(capture.get()));
    }
    kept.clear();
}

}  // namespace
}  // namespace velto::test
