// Restoring captured state into the GTK 3 fixture over a real accessibility bus: change
// the fixture after the capture, restore, and read back what came back (or, where a
// stop rule applies, that nothing did).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/restore_internal.h"
#include "tests/desktop/restore_probe.h"
#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/fixture_app.h"

namespace velto::test {
namespace {

using nlohmann::json;

// The state the tests capture, and the changes made to it afterwards.
const std::vector<std::string> captured = {"select-row 7",     "scroll list 120", "scroll text 300",
                                           "scroll extra0 40", "focus entry",     "select entry 3 9"};
const std::vector<std::string> changed = {"select-row 2",    "scroll list 0", "scroll text 10",
                                          "scroll extra0 0", "caret entry 0", "select-page 2"};

class Restore : public SharedDesktopWithDocuments<> {
protected:
    static json run(FixtureApp& app, const std::vector<std::string>& lines) {
        json state;
        for (const std::string& line : lines) {
            state = app.command(line);
            EXPECT_TRUE(state.value("ok", false)) << line << ": " << state.dump();
        }
        return state;
    }

    // The parts of the fixture's state that a restore can change.
    static json restorable(FixtureApp& app) {
        json state = app.state();
        return {{"page", state["page"]},     {"doc", state["doc"]},   {"row", state["row"]},
                {"scroll", state["scroll"]}, {"text", state["text"]}, {"title", state["title"]}};
    }

    // The fixture set as `captured` and captured with its focus; what it showed then goes
    // to `before`.
    static CaptureHandle captureAsSet(FixtureApp& app, json& before) {
        run(app, captured);
        before = restorable(app);
        return captureWithFocus(app.pid(), app.title());
    }

    // `now` with the parts at these pointers as they are in `before`.
    static json partsBack(json now, const json& before, const std::vector<std::string>& pointers) {
        for (const std::string& at : pointers) now[json::json_pointer(at)] = before[json::json_pointer(at)];
        return now;
    }

    RestoreProbe probe;
};

// The whole capture comes back, or, for a capture whose other parts may be out of date,
// its notebook page alone.
TEST_F(Restore, PutsBackPageRowScrollsAndTextSelectionOrThePageAlone) {
    struct Case {
        const char* what;
        void (*restore)(const VeltoCapture*, VeltoRestoreRequest);
        std::vector<std::string> restored;  // state pointers back as captured
    };
    for (const Case& c : {
             Case{"everything", velto_restore, {"/page", "/row", "/scroll", "/text"}},
             Case{"the tab alone", velto_restore_tab, {"/page"}},
         }) {
        SCOPED_TRACE(c.what);
        FixtureApp app({"--scrollbars", "1"});
        json before;
        CaptureHandle capture = captureAsSet(app, before);
        ASSERT_TRUE(capture);
        ASSERT_EQ(capture->selectionCount, 2);
        ASSERT_EQ(capture->scrollCount, 3);

        run(app, changed);
        ASSERT_NE(restorable(app), before);
        json expected = partsBack(restorable(app), before, c.restored);
        c.restore(capture.get(), probe.request(0));
        EXPECT_EQ(restorable(app), expected);
        EXPECT_TRUE(probe.requestedTabs.empty());
    }
}

// Which parts come back when the restore stops early; the rest stays as it was changed.
TEST_F(Restore, StopsWhereTheWindowNoLongerMatchesTheCapture) {
    struct Case {
        const char* what;
        std::vector<std::string> after;     // commands after the change
        int activeCalls;                    // -1: always active
        std::vector<std::string> restored;  // state pointers back as captured
    };
    // isActive is asked once at the start, once per selection entry (here the notebook
    // page and the list row), twice around the title test and once per scroll entry.
    for (const Case& c : {
             Case{"inactive from the start", {}, 0, {}},
             Case{"inactive after the first scroll value", {}, 6, {"/page", "/row", "/text/entry", "/scroll/list"}},
             Case{"retitled since", {"title Another Title"}, -1, {"/page", "/row"}},
             Case{"text length changed",
                  {"append entry x"},
                  -1,
                  {"/page", "/row", "/scroll/list", "/scroll/text", "/scroll/extra0"}},
         }) {
        SCOPED_TRACE(c.what);
        FixtureApp app({"--scrollbars", "1"});
        json before;
        CaptureHandle capture = captureAsSet(app, before);
        ASSERT_TRUE(capture);
        run(app, changed);
        run(app, c.after);
        json expected = partsBack(restorable(app), before, c.restored);

        RestoreProbe stopping;
        stopping.activeCalls = c.activeCalls;
        velto_restore(capture.get(), stopping.request(0));
        EXPECT_EQ(restorable(app), expected);
    }
}

TEST_F(Restore, ASelectionThatCannotBePutBackEndsTheRestore) {
    FixtureApp app({"--scrollbars", "1"});
    run(app, captured);
    CaptureHandle capture = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(capture);
    // The captured notebook tab "Browse" goes with its page.
    run(app, {"scroll extra0 0", "caret entry 0", "close-page 0"});
    json after = restorable(app);
    velto_restore(capture.get(), probe.request(0));
    EXPECT_EQ(restorable(app), after);
}

TEST_F(Restore, TextGoesBackOnlyIntoTheOneCandidateOrTheFocusedField) {
    struct Case {
        std::vector<std::string> arguments;
        std::string capturedText;  // command giving the captured caret or selection
        std::string changedText;   // command changing it afterwards
        const char* field;
        int candidates;  // the multi-line fields the capture sees
        bool restored;
    };
    for (const Case& c : {
             // One unfocused multi-line field: a caret is set even over a selection now.
             Case{{"--no-notebook"}, "caret text 17", "select text 2 5", "text", 1, true},
             // A selection replaces the field's one selection, or is added without one.
             Case{{"--no-notebook"}, "select text 4 10", "select text 1 2", "text", 1, true},
             Case{{"--no-notebook"}, "select text 4 10", "caret text 0", "text", 1, true},
             // Two unfocused multi-line fields: which one was meant is unknown.
             Case{{"--no-notebook", "--second-text"}, "caret memo 17", "caret memo 0", "memo", 2, false},
         }) {
        SCOPED_TRACE(c.capturedText + (c.restored ? "" : " (two candidates)"));
        FixtureApp app(c.arguments);
        json before = run(app, {"focus list", c.capturedText})["text"][c.field];
        CaptureHandle capture = captureUntil(app.pid(), app.title(), [&](const VeltoCapture& captured) {
            return captured.textCandidates == c.candidates;
        });
        ASSERT_TRUE(capture);
        json after = run(app, {c.changedText})["text"][c.field];
        velto_restore(capture.get(), probe.request(0));
        json now = app.state()["text"][c.field];
        EXPECT_EQ(now["start"], c.restored ? before["start"] : after["start"]);
        EXPECT_EQ(now["end"], c.restored ? before["end"] : after["end"]);
    }
}

TEST_F(Restore, AShownDocumentTabNeedsNothingAndTheRestFollows) {
    FixtureApp app({"--documents", document("alpha.txt"), document("beta.txt")});
    run(app, {"select-row 7", "scroll list 120"});
    json before = restorable(app);
    CaptureHandle capture = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->tabList);
    run(app, {"select-row 2", "scroll list 0", "select-page 1"});
    velto_restore(capture.get(), probe.request(0));
    EXPECT_EQ(restorable(app), before);
    EXPECT_FALSE(app.nextEvent(std::chrono::milliseconds(0)));
}

TEST_F(Restore, AClosedDocumentTabRestoresNothing) {
    FixtureApp app({"--documents", document("alpha.txt"), document("beta.txt")});
    run(app, {"select-row 7", "scroll list 120"});
    CaptureHandle capture = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(capture);
    // beta.txt is now the only tab and the one the title names.
    run(app, {"close-doc 0", "select-doc 0", "select-row 2", "scroll list 0"});
    ASSERT_TRUE(app.waitForWindow(app.state()["title"]));
    json after = restorable(app);
    velto_restore(capture.get(), probe.request(0));
    EXPECT_EQ(restorable(app), after);
    EXPECT_TRUE(probe.requestedTabs.empty());
}

TEST_F(Restore, AnAmbiguousCaptureOrADefunctWindowRestoresNothing) {
    FixtureApp app({"--documents", document("one.txt"), "--second-documents", document("two.txt")});
    CaptureHandle capture = captureWindow(app.pid(), app.title());
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->ambiguous);
    run(app, {"select-page 1"});
    velto_restore(capture.get(), probe.request(0));
    EXPECT_EQ(app.state()["page"], 1);

    FixtureApp gone;
    run(gone, {"select-row 7"});
    CaptureHandle orphan = captureWindow(gone.pid(), gone.title());
    ASSERT_TRUE(orphan);
    gone.process().closeInput();
    ASSERT_TRUE(gone.process().wait());
    RestoreProbe late;
    velto_restore(orphan.get(), late.request(0));
    // Asked once at the start; a dead window ends the restore before any change.
    EXPECT_EQ(late.isActiveAsked, 1);
}

}  // namespace
}  // namespace velto::test
