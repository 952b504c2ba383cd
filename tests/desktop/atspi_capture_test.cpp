// Capturing the GTK 3 fixture's windows over a real accessibility bus.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/atspi_internal.h"
#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

namespace velto::test {
namespace {

// Counts from zero among the parent's children, so the result can be compared directly with the
// row number given to "select-row".
int indexOf(AtspiAccessible* accessible) { return atspi_accessible_get_index_in_parent(accessible, nullptr); }

// Keeps the record's order, so comparing the result with a literal list also checks the order in
// which the scroll bars were found.
std::vector<double> scrollValues(const VeltoCapture& capture) {
    std::vector<double> values;
    for (int i = 0; i < capture.scrollCount; ++i) values.push_back(capture.scrolls[i].value);
    return values;
}

std::vector<int> kindsOf(const VeltoCapture& capture) {
    std::vector<int> kinds;
    for (int i = 0; i < capture.selectionCount; ++i) kinds.push_back(capture.selections[i].kind);
    return kinds;
}

// How many references a record holds on each accessible.
std::map<AtspiAccessible*, int> holdings(const VeltoCapture& capture) {
    // Keyed by pointer: an accessible that fills two places in the record is counted twice,
    // matching the two references it should have.
    std::map<AtspiAccessible*, int> held;
    auto hold = [&](AtspiAccessible* accessible) {
        // A record may leave members null, such as the tab list of a window without documents;
        // those hold no reference.
        if (accessible) ++held[accessible];
    };
    hold(capture.window);
    hold(capture.tabList);
    hold(capture.tab);
    hold(capture.textField);
    for (int i = 0; i < capture.selectionCount; ++i) {
        hold(capture.selections[i].container);
        hold(capture.selections[i].child);
    }
    for (int i = 0; i < capture.scrollCount; ++i) hold(capture.scrolls[i].scrollBar);
    return held;
}

// Reads GObject's counter directly. The number includes references held elsewhere, for instance by
// libatspi itself, so only differences between two readings mean anything.
unsigned references(AtspiAccessible* accessible) { return G_OBJECT(accessible)->ref_count; }

class Capture : public SharedDesktopWithDocuments<> {
protected:
    // Sends a command that changes the title and waits until the bus shows the new one.
    std::string retitle(FixtureApp& app, const std::string& command) {
        // The reply names the new title, but a capture looks the window up by title over the bus,
        // so returning before the bus shows it could make the next capture miss the window. The
        // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        auto state = app.command(command);
        EXPECT_TRUE(state.value("ok", false)) << state.dump();
        std::string title = state.value("title", "");
        EXPECT_TRUE(app.waitForWindow(title)) << title;
        return title;
    }
};

TEST(CaptureInput, WithoutProcessOrTitleThereIsNothingToCapture) {
    // Each case spoils one argument and keeps the other usable, so a null result can be put down
    // to that argument: pid zero, pid negative, title null, title empty.
    struct Case {
        int32_t pid;
        const char* title;
    } cases[] = {{0, "Velto Fixture"}, {-4, "Velto Fixture"}, {getpid(), nullptr}, {getpid(), ""}};
    for (const Case& c : cases) EXPECT_EQ(velto_capture(c.pid, c.title), nullptr) << c.pid;
}

TEST_F(Capture, FixtureAnswersBadCommandsWithAnErrorAndGoesOn) {
    FixtureApp app;
    // The lines cover indexes out of range (the list has 40 rows, so row 400 does not exist), a
    // negative index, unknown targets, a word where a number belongs, a missing argument and an
    // unknown verb.
    for (const char* line : {"select-page 9", "close-page -1", "select-row 400", "mark-doc 0 1", "scroll nowhere 3",
                             "scroll list high", "caret entry", "frobnicate"}) {
        auto reply = app.command(line);
        // The fallback values are the failing ones: a reply that lacks "ok" or "error" fails the
        // test instead of slipping through.
        EXPECT_FALSE(reply.value("ok", true)) << line;
        EXPECT_FALSE(reply.value("error", "").empty()) << line;
    }
    auto state = app.state();
    EXPECT_TRUE(state.value("ok", false));
    // Page 0 and row -1, meaning no row selected, are the starting state, so none of the refused
    // commands took partial effect.
    EXPECT_EQ(state["page"], 0);
    EXPECT_EQ(state["row"], -1);
}

TEST_F(Capture, MainWindowHoldsDocumentTabListSelectionScrollsAndText) {
    std::string a = document("alpha.txt"), b = document("beta.txt");
    FixtureApp app({"--documents", a, b});
    ASSERT_EQ(app.title(), "alpha.txt (" + files.string() + ")");
    // The order matters at the end: a GTK entry by default selects its whole text when it grabs
    // the focus, so the selection from 3 to 9 is set after focusing.
    for (const char* line : {"select-row 7", "scroll list 120", "scroll text 300", "focus entry", "select entry 3 9"})
        ASSERT_TRUE(app.command(line).value("ok", false)) << line;
    auto state = app.state();

    CaptureHandle capture = captureWithFocus(app.pid(), app.title());
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->pid, app.pid());
    EXPECT_STREQ(capture->title, app.title().c_str());
    EXPECT_EQ(accessibleName(capture->window), app.title());

    EXPECT_FALSE(capture->ambiguous);
    EXPECT_EQ(accessibleName(capture->tabList), "Documents");
    EXPECT_EQ(accessibleName(capture->tab), "alpha.txt");
    ASSERT_NE(capture->documentPath, nullptr);
    EXPECT_EQ(capture->documentPath, a);
    // Device and inode together identify the file, whatever its path says. lstat describes the
    // path itself and would not follow a symbolic link.
    struct stat status;
    ASSERT_EQ(lstat(a.c_str(), &status), 0);
    EXPECT_EQ(capture->documentStatus.st_ino, status.st_ino);
    EXPECT_EQ(capture->documentStatus.st_dev, status.st_dev);
    EXPECT_TRUE(same_document(capture.get()));

    // The notebook's selected page, then the row of the list in the split view's first pane.
    ASSERT_EQ(kindsOf(*capture), (std::vector<int>{selectedPageTab, selectedItem}));
    EXPECT_EQ(accessibleName(capture->selections[0].child), "Browse");
    EXPECT_EQ(indexOf(capture->selections[1].child), 7);

    // The expected numbers come from the fixture's own state, list before text. The separate check
    // for 120 makes sure that the list really scrolled and that two zeros were not compared.
    EXPECT_EQ(scrollValues(*capture), (std::vector<double>{state["scroll"]["list"], state["scroll"]["text"]}));
    EXPECT_EQ(state["scroll"]["list"], 120.0);

    // The multi-line view was a candidate; the focused entry replaced it and ended the search.
    ASSERT_NE(capture->textField, nullptr);
    // Entry and multi-line view both have the text role in GTK 3, so the missing MULTI_LINE state
    // is what shows that the entry was taken.
    EXPECT_EQ(atspi_accessible_get_role(capture->textField, nullptr), ATSPI_ROLE_TEXT);
    EXPECT_FALSE(has_state(capture->textField, ATSPI_STATE_MULTI_LINE));
    EXPECT_TRUE(capture->textFocused);
    EXPECT_EQ(capture->textCandidates, 2);
    EXPECT_EQ(capture->textStart, 3);
    EXPECT_EQ(capture->textEnd, 9);
    EXPECT_EQ(capture->textLength, state["text"]["entry"]["length"]);

    // A document tab and a page tab together are no single tab.
    EXPECT_FALSE(velto_has_tab(capture.get()));
    // Even a capture compared with itself gives false here, because there is no single tab to
    // compare.
    EXPECT_FALSE(velto_same_tab(capture.get(), capture.get()));
}

// A capture owns exactly the references its record lists: holding a second capture adds
// one per listed accessible, and releasing captures gives every one of them back.
TEST_F(Capture, CapturesHoldExactlyTheReferencesTheyList) {
    std::string a = document("held.txt");
    FixtureApp app({"--documents", a, "--second-text"});
    for (const char* line : {"select-row 2", "focus entry"}) ASSERT_TRUE(app.command(line).value("ok", false));
    CaptureHandle first = captureWithFocus(app.pid(), app.title());
    ASSERT_TRUE(first);
    auto held = holdings(*first);
    // The size counts distinct accessibles. Without this floor, a record that listed next to
    // nothing would pass the loops below.
    ASSERT_GE(held.size(), 8u);  // window, tab list and tab, page tab, list and row, scroll bars, entry
    // The baseline already includes the references of the first capture. That capture stays alive
    // to the end of the test, which keeps the raw pointers in the maps valid.
    std::map<AtspiAccessible*, unsigned> before;
    for (auto& [accessible, count] : held) before[accessible] = references(accessible);

    CaptureHandle second = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(second);
    // Looking up an accessible that the second record does not list yields 0, so its count must
    // then be unchanged. One that stood at 5 and is listed twice must now read 7.
    auto alsoHeld = holdings(*second);
    for (auto& [accessible, count] : held)
        EXPECT_EQ(references(accessible), before[accessible] + alsoHeld[accessible]) << accessibleName(accessible);
    second.reset();
    // Each temporary handle is released at the end of its statement, so a reference leaked per
    // capture would leave the counts 3 too high.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(captureWindow(app.pid(), app.title()));
    // The queries keep nothing either.
    (void)velto_tab_selected(first.get());
    (void)velto_tab_open(first.get());
    (void)velto_same_tab(first.get(), first.get());
    for (auto& [accessible, count] : held)
        EXPECT_EQ(references(accessible), before[accessible]) << accessibleName(accessible);
}

TEST_F(Capture, CaretWithoutSelectionAndUnfocusedFields) {
    FixtureApp app({"--no-notebook", "--second-text"});
    // The focus is put on the list so that no text field has it. The carets differ, 17 and 42, so
    // the recorded position tells which field was kept.
    for (const char* line : {"focus list", "caret text 17", "caret memo 42"})
        ASSERT_TRUE(app.command(line).value("ok", false)) << line;
    CaptureHandle unfocused = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(unfocused);
    // Each unfocused multi-line field replaces the one before; the unfocused entry never counts.
    EXPECT_EQ(unfocused->textCandidates, 2);
    EXPECT_FALSE(unfocused->textFocused);
    // A caret without a selection is recorded as an empty range, with start and end both at 42.
    EXPECT_EQ(unfocused->textStart, 42);
    EXPECT_EQ(unfocused->textEnd, 42);

    ASSERT_TRUE(app.command("focus entry").value("ok", false));
    CaptureHandle focused = captureWithFocus(app.pid(), app.title());
    ASSERT_TRUE(focused);
    // Two multi-line fields plus the entry, which counts now that it has the focus.
    EXPECT_EQ(focused->textCandidates, 3);
    EXPECT_TRUE(focused->textFocused);
    EXPECT_FALSE(has_state(focused->textField, ATSPI_STATE_MULTI_LINE));
}

TEST_F(Capture, OnlyTheSingleSelectionListInTheFirstPaneIsRecorded) {
    // Also present: a multi-selection list with two selected rows in the first pane and a
    // single-selection list with a selected row outside the split view.
    FixtureApp app({"--no-notebook", "--more-lists"});
    ASSERT_TRUE(app.command("select-row 3").value("ok", false));
    CaptureHandle capture = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(capture);
    // Comparing the whole list also proves that neither of the other two lists added an entry.
    ASSERT_EQ(kindsOf(*capture), std::vector<int>{selectedItem});
    EXPECT_EQ(indexOf(capture->selections[0].child), 3);
    // Row 3 alone does not say which list it came from; the container's 40 children are a second
    // mark.
    EXPECT_EQ(atspi_accessible_get_child_count(capture->selections[0].container, nullptr), 40);
}

TEST_F(Capture, PageTabQueriesFollowTheNotebook) {
    FixtureApp app;
    CaptureHandle browse = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(browse);
    ASSERT_TRUE(velto_has_tab(browse.get()));
    EXPECT_TRUE(velto_tab_selected(browse.get()));
    EXPECT_TRUE(velto_tab_open(browse.get()));

    ASSERT_TRUE(app.command("select-page 1").value("ok", false));
    // The answer follows the live window, not the moment of capture: the same handle said true
    // before the page changed. The tab still exists, so it remains open.
    EXPECT_FALSE(velto_tab_selected(browse.get()));
    EXPECT_TRUE(velto_tab_open(browse.get()));
    CaptureHandle notes = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(notes);
    EXPECT_EQ(accessibleName(notes->selections[0].child), "Notes");
    EXPECT_TRUE(velto_tab_selected(notes.get()));
    EXPECT_FALSE(velto_same_tab(browse.get(), notes.get()));

    ASSERT_TRUE(app.command("select-page 0").value("ok", false));
    CaptureHandle again = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(again);
    // The two handles come from separate captures, so this compares the tabs they refer to and not
    // the records.
    EXPECT_TRUE(velto_same_tab(browse.get(), again.get()));
    EXPECT_TRUE(velto_tab_selected(browse.get()));

    ASSERT_TRUE(app.command("close-page 0").value("ok", false));
    // Polled, because the removal may reach the bus later than the command's reply.
    EXPECT_TRUE(waitUntil([&] { return !velto_tab_open(browse.get()); }));
    // Closing "Browse" moves "Notes" from page 1 to page 0, so an open tab must be recognised
    // without relying on its old index.
    EXPECT_TRUE(velto_tab_open(notes.get()));
}

TEST_F(Capture, DocumentTabQueriesFollowTheTitleAndTheList) {
    std::string a = document("one.txt"), b = document("two.txt"), c = document("three.txt");
    // Without the notebook there is no page tab beside the document tab, so the capture has a
    // single tab and the tab queries can answer.
    FixtureApp app({"--no-notebook", "--documents", a, b, c});
    CaptureHandle one = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(one);
    ASSERT_TRUE(velto_has_tab(one.get()));
    EXPECT_TRUE(velto_tab_selected(one.get()));
    EXPECT_TRUE(velto_tab_open(one.get()));

    // Waiting for the new title matters here, as the window's title is part of what decides which
    // document tab is shown.
    std::string second = retitle(app, "select-doc 1");
    EXPECT_FALSE(velto_tab_selected(one.get()));
    EXPECT_TRUE(velto_tab_open(one.get()));
    CaptureHandle two = captureWindow(app.pid(), second);
    ASSERT_TRUE(two);
    EXPECT_EQ(accessibleName(two->tab), "two.txt");
    EXPECT_FALSE(velto_same_tab(one.get(), two.get()));

    std::string first = retitle(app, "select-doc 0");
    CaptureHandle again = captureWindow(app.pid(), first);
    ASSERT_TRUE(again);
    EXPECT_TRUE(velto_same_tab(one.get(), again.get()));
    EXPECT_TRUE(velto_tab_selected(one.get()));

    ASSERT_TRUE(app.command("close-doc 0").value("ok", false));
    EXPECT_TRUE(waitUntil([&] { return !velto_tab_open(one.get()); }));
    EXPECT_FALSE(velto_tab_selected(one.get()));
    // "two.txt" has moved from index 1 to 0 and must still be found.
    EXPECT_TRUE(velto_tab_open(two.get()));
}

// The fixture takes documents handed back over org.freedesktop.Application.Open, as
// the restore does: an open tab is selected, any other file gets a new tab.
TEST_F(Capture, DocumentHandedBackThroughOpenIsSelected) {
    std::string a = document("first.txt"), b = document("second.txt"), c = document("third.txt");
    FixtureApp app({"--no-notebook", "--no-browse", "--documents", a, b});
    // The name and path carry the process id, so fixtures running side by side do not collide: pid
    // 4321 gives a last element "p4321". The letter is needed because an element of a well-known
    // bus name may not start with a digit.
    std::string id = "com.quorvane.VeltoFixture.p" + std::to_string(app.pid());
    std::string path = "/com/quorvane/VeltoFixture/p" + std::to_string(app.pid());
    auto open = [&](const std::string& file) {
        // The arguments are GVariant text: an array with one file URI, then an empty dictionary of
        // platform data. The path goes in unescaped, so it must contain no quotes, spaces or other
        // characters special to a URI or the command line.
        return commandSucceeds("gdbus call --session --dest " + id + " --object-path " + path +
                               " --method org.freedesktop.Application.Open \"['file://" + file + "']\" \"{}\"");
    };
    // The second document is already open as tab 1 and is only selected; the third is not open and
    // is appended as tab 2.
    struct Case {
        std::string file;
        int doc;
    } cases[] = {{b, 1}, {c, 2}};
    for (const Case& k : cases) {
        ASSERT_TRUE(open(k.file)) << k.file;
        // Waiting for the event first ensures that the fixture has handled the request before its
        // title is read below. Each pass consumes its own event, so the next one cannot mistake it
        // for its answer.
        auto event = app.nextEvent();
        ASSERT_TRUE(event) << k.file;
        EXPECT_EQ((*event)["event"], "open");
        EXPECT_EQ((*event)["path"], k.file);
        EXPECT_EQ((*event)["doc"], k.doc);
        std::string title = app.state()["title"];
        ASSERT_TRUE(app.waitForWindow(title)) << title;
        CaptureHandle capture = captureWindow(app.pid(), title);
        ASSERT_TRUE(capture);
        ASSERT_NE(capture->documentPath, nullptr);
        EXPECT_EQ(capture->documentPath, k.file);
    }
}

}  // namespace
}  // namespace velto::test
