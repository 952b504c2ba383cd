// Shell mode end to end on a real accessibility bus: the GTK 3 fixture's tab switches
// become visits, a closed tab leaves the history, and a navigation back puts the tab,
// list selection, caret and scroll position back; a page left by a switch with the
// notebook's keys (XTest) comes back with what the user left there.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell_session.h"
#include "tests/app/visit_worker.h"
#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/fixtures/mousepad.h"
#include "tests/harness/test_files.h"

namespace velto::test {
namespace {

using nlohmann::json;

constexpr uint64_t fixtureID = 1;
constexpr uint64_t otherID = 2;

class ShellRestore : public SharedDesktopTest<> {
protected:
    json fixtureWindow() { return windowJson(fixtureID, "velto_fixture", app.title(), {{"processID", app.pid()}}); }

    void command(const std::string& line) { ASSERT_TRUE(app.command(line).value("ok", false)) << line; }

    bool tickUntilLive(const json& live) { return shell.tickUntilLive(fixtureID, live); }

    // The fixture on its first page with row 5 selected, the list scrolled and the caret
    // placed, recorded as visit 1; visit 2, a tab switch, is then closed with its tab.
    void recordBrowsePageAndTabSwitches() {
        for (const char* line : {"select-row 5", "scroll list 150", "focus text", "caret text 40"}) command(line);
        ASSERT_EQ(shell.send(focusOn(fixtureWindow()))["live"], json::array({1}));
        ASSERT_TRUE(tickUntilLive(json::array({1})));  // the first sample names visit 1's tab
        command("select-page 1");
        ASSERT_TRUE(tickUntilLive(json::array({1, 2})));
        command("select-page 2");
        ASSERT_TRUE(tickUntilLive(json::array({1, 2, 3})));
        command("close-page 1");
        ASSERT_TRUE(tickUntilLive(json::array({1, 3})));
        // Everything changes while the user is on the last page.
        for (const char* line : {"select-row 20", "scroll list 0", "caret text 3"}) command(line);
    }

    FixtureApp app;
    ShellSession shell{"--shell", "exec", "", {}, true};
};

// The first page is seen by a sample, then changed; the user switches to the next page
// with the keys GTK binds for it (Ctrl+PageDown stays in the text view), which captures
// nothing, and goes back.
TEST_F(ShellRestore, BackToAPageLeftByATabSwitchKeepsWhatTheUserLeftThere) {
    for (const char* line : {"select-row 5", "scroll list 150", "focus text", "caret text 40"}) command(line);
    ASSERT_EQ(shell.send(focusOn(fixtureWindow()))["live"], json::array({1}));
    ASSERT_TRUE(tickUntilLive(json::array({1})));
    for (const char* line : {"select-row 12", "scroll list 200", "caret text 120"}) command(line);
    json worked = app.state();

    // Keys reach the fixture once it has the focus (the window manager's answer comes first).
    ASSERT_TRUE(commandSucceeds("xdotool search --all --onlyvisible --pid " + std::to_string(app.pid()) +
                                " --name . windowactivate --sync"));
    ASSERT_TRUE(waitUntil([&] { return app.state()["focus"] == "text"; }));
    ASSERT_TRUE(commandSucceeds("xdotool key ctrl+alt+Page_Down"));
    ASSERT_TRUE(waitUntil([&] { return app.state()["page"] == 1; }));
    ASSERT_TRUE(tickUntilLive(json::array({1, 2})));

    EXPECT_EQ(shell.send({{"action", "back"}})["activate"], fixtureID);
    auto arrived = std::chrono::steady_clock::now();
    json arrival = shell.send(focusOn(fixtureWindow()));
    EXPECT_EQ(arrival["destination"], 1);
    EXPECT_EQ(arrival["departed"], 2);
    EXPECT_TRUE(waitUntil([&] { return app.state()["page"] == 0; })) << "the page did not come back";
    waitOutRestores(arrived);
    json state = app.state();
    for (const char* key : {"/page", "/row", "/text/text/caret", "/scroll/list"}) {
        json::json_pointer at(key);
        EXPECT_EQ(state[at], worked[at]) << key;
    }
}

// Back on the first page (its tab is recognised: a visit of tab 1 again), the user works
// there and leaves for another window; everything changes while the fixture is away.
TEST_F(ShellRestore, BackToAVisitLeftForAnotherWindowPutsItsTabSelectionCaretAndScrollBack) {
    ASSERT_NO_FATAL_FAILURE(recordBrowsePageAndTabSwitches());
    command("select-page 0");
    ASSERT_TRUE(tickUntilLive(json::array({1, 3, 4})));
    for (const char* line : {"select-row 5", "scroll list 150", "caret text 40"}) command(line);
    json left = shell.send(focusOn(windowJson(otherID, "Other", "other window")));
    EXPECT_EQ(left["departed"], 4);
    EXPECT_EQ(left["previousWindow"], fixtureID);
    ASSERT_TRUE(visitWorkerQuiet(shell.child().pid()));  // the departure's capture is in
    for (const char* line : {"select-row 20", "scroll list 0", "caret text 3", "select-page 1"}) command(line);

    EXPECT_EQ(shell.send({{"action", "back"}})["activate"], fixtureID);
    json arrival = shell.send(focusOn(fixtureWindow()));
    EXPECT_EQ(arrival["destination"], 4);
    EXPECT_EQ(arrival["departed"], 5);

    json state;
    bool restored = waitUntil([&] {
        state = app.state();
        return state["page"] == 0 && state["row"] == 5 && state["text"]["text"]["caret"] == 40 &&
               state["scroll"]["list"] == 150.0;
    });
    EXPECT_TRUE(restored) << state.dump();
}

TEST_F(ShellRestore, WithRestoreOffNothingIsPutBack) {
    ASSERT_NO_FATAL_FAILURE(recordBrowsePageAndTabSwitches());
    json off = {{"restore", false}};
    json left = focusOn(windowJson(otherID, "Other", "other window"));
    left.update(off);
    EXPECT_FALSE(shell.send(left).contains("departed"));
    json back = {{"action", "back"}, {"restore", false}};
    EXPECT_EQ(shell.send(back)["activate"], fixtureID);
    json arrive = focusOn(fixtureWindow());
    arrive.update(off);
    json arrival = shell.send(arrive);
    EXPECT_FALSE(arrival.contains("destination"));
    EXPECT_FALSE(arrival.contains("departed"));

    // Nothing was scheduled, so nothing can change the fixture from here on; the ticks
    // while restoring is off get no reply either.
    shell.sendWithoutReply(json{{"action", "tick"}, {"id", fixtureID}, {"restore", false}}.dump());
    json state = app.state();
    EXPECT_EQ(state["page"], 1);  // the last page, after the second one was closed
    EXPECT_EQ(state["row"], 20);
    EXPECT_EQ(state["text"]["text"]["caret"], 3);
    EXPECT_EQ(state["scroll"]["list"], 0.0);
}

// Mousepad with two documents, each in a tab of its own. The shell extension reports a
// new title of the focused window as a focus on it again.
class ShellMousepad : public SharedDesktopTest<> {
protected:
    void SetUp() override {
        if (!Mousepad::installed()) GTEST_SKIP() << "Mousepad is not installed";
        editor.emplace(folder.path(), std::vector<std::string>{"one.txt", "two.txt"});
        ASSERT_TRUE(commandSucceeds("xdotool search --all --onlyvisible --pid " + std::to_string(editor->pid()) +
                                    " --name . windowactivate --sync"));
    }

    json focusOnEditor(size_t document) {
        return focusOn(windowJson(editorID, "mousepad", editor->title(document), {{"processID", editor->pid()}}));
    }

    static constexpr uint64_t editorID = 3;
    TemporaryDirectory folder;
    std::optional<Mousepad> editor;
    ShellSession shell{"--shell", "exec", "", {}, true};
};

// The first document is seen by a sample with the caret at its start; the user moves it
// to the end and switches to the second document with Ctrl+PageDown.
TEST_F(ShellMousepad, BackToADocumentLeftByATabSwitchKeepsItsCaret) {
    ASSERT_TRUE(editor->press("ctrl+Page_Up"));
    ASSERT_TRUE(editor->showing(0));
    ASSERT_EQ(shell.send(focusOnEditor(0))["live"], json::array({1}));
    ASSERT_TRUE(shell.tickUntilLive(editorID, json::array({1})));

    ASSERT_TRUE(editor->press("ctrl+End"));
    std::optional<Mousepad::Document> left;
    ASSERT_TRUE(waitUntil([&] { return (left = editor->settled()) && left->caret > 0 && left->scroll > 0; }));
    ASSERT_TRUE(editor->press("ctrl+Page_Down"));
    ASSERT_TRUE(editor->showing(1));
    shell.send(focusOnEditor(1));
    ASSERT_TRUE(shell.tickUntilLive(editorID, json::array({1, 2})));

    EXPECT_EQ(shell.send({{"action", "back"}})["activate"], editorID);
    auto arrived = std::chrono::steady_clock::now();
    json arrival = shell.send(focusOnEditor(1));
    EXPECT_EQ(arrival["destination"], 1);
    EXPECT_EQ(arrival["departed"], 2);
    EXPECT_TRUE(editor->showing(0)) << "the first document did not come back";
    waitOutRestores(arrived);
    EXPECT_EQ(editor->shown(), left) << shell.errors();
}

}  // namespace
}  // namespace velto::test
