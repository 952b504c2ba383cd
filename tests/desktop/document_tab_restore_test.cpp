// Bringing a captured document tab back in a GTK 3 document editor stand-in
// (tests/fixtures/restore_documents.py): by its click action, by handing the file to
// the application over org.freedesktop.Application.Open, by Alt+digit, or not at all.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/restore_internal.h"
#include "tests/desktop/restore_probe.h"
#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/document_editor.h"
#include "tests/fixtures/fixture_app.h"

namespace velto::test {
namespace {

using nlohmann::json;

class DocumentTab : public SharedDesktopTest<> {
protected:
    void SetUp() override {
        directory = std::filesystem::path(session->directory()) / "documents";
        std::filesystem::create_directories(directory);
        for (int i = 0; i < 10; ++i) {
            paths.push_back((directory / ("doc" + std::to_string(i) + ".txt")).string());
            std::ofstream(paths.back()) << i << "\n";
        }
    }

    // Scrolls, captures the editor's window showing document `captured`, then shows
    // document `leave` and scrolls back to the top.
    CaptureHandle captureThenLeave(DocumentEditor& editor, int captured = 0, int leave = 1) {
        editor.show(captured);
        editor.command("scroll 200");
        CaptureHandle capture = captureWindow(editor.pid(), editor.command("state")["title"]);
        EXPECT_TRUE(capture && capture->tab && capture->documentPath);
        editor.show(leave);
        editor.command("scroll 0");
        editor.events.clear();
        return capture;
    }

    // The editor's options followed by the first `documents` paths.
    std::vector<std::string> arguments(std::vector<std::string> options, size_t documents = 3) const {
        options.insert(options.end(), paths.begin(), paths.begin() + documents);
        return options;
    }

    std::filesystem::path directory;
    std::vector<std::string> paths;
    RestoreProbe probe;
};

json event(const char* name, const char* key, json value) { return {{"event", name}, {key, value}}; }

// The editor's bus name and object path, as the shell extension would report them.
void shellNames(RestoreProbe& probe, const DocumentEditor& editor) {
    probe.busName = editor.announcement()["bus"];
    probe.objectPath = editor.announcement()["path"];
}

// The rest follows the tab, unless the tab alone is asked for.
TEST_F(DocumentTab, ClickingTheTabBringsItBackAndTheRestFollows) {
    struct Case {
        const char* what;
        void (*restore)(const VeltoCapture*, VeltoRestoreRequest);
        double scroll;
    };
    for (const Case& c : {Case{"everything", velto_restore, 200}, Case{"the tab alone", velto_restore_tab, 0}}) {
        SCOPED_TRACE(c.what);
        DocumentEditor editor(arguments({}));
        CaptureHandle capture = captureThenLeave(editor);
        c.restore(capture.get(), probe.request(0));
        json state = editor.command("state");
        EXPECT_EQ(state["doc"], 0);
        EXPECT_EQ(state["scroll"], c.scroll);
        EXPECT_EQ(editor.events, std::vector<json>{event("click", "doc", 0)});
    }
}

TEST_F(DocumentTab, WhenClickingShowsNothingTheFileIsOpenedAgain) {
    // In GTK mode the application's bus name comes from its window, in shell mode from
    // the extension.
    for (bool shell : {false, true}) {
        SCOPED_TRACE(shell ? "shell mode" : "GTK mode");
        DocumentEditor editor(arguments({"--ignore-click"}));
        CaptureHandle capture = captureThenLeave(editor);
        RestoreProbe mode;
        uint32_t window = editor.announcement()["xid"];
        if (shell) {
            shellNames(mode, editor);
            window = 0;
        }
        velto_restore(capture.get(), mode.request(window));
        json state = editor.command("state");
        EXPECT_EQ(state["doc"], 0);
        EXPECT_EQ(state["scroll"], 200.0);
        EXPECT_EQ(editor.events, (std::vector<json>{event("click", "doc", 0), event("open", "path", paths[0])}));
        EXPECT_TRUE(mode.requestedTabs.empty());
    }
}

TEST_F(DocumentTab, WhenNoAttemptWorksNothingElseIsRestored) {
    DocumentEditor editor(arguments({"--ignore-click", "--ignore-open"}));
    CaptureHandle capture = captureThenLeave(editor);
    velto_restore(capture.get(), probe.request(editor.announcement()["xid"]));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 1);
    EXPECT_EQ(state["scroll"], 0.0);
    // Not a GTK 4 tab, so no Alt+digit either.
    EXPECT_EQ(editor.events, (std::vector<json>{event("click", "doc", 0), event("open", "path", paths[0])}));
}

TEST_F(DocumentTab, AnotherDocumentShownAfterAnAttemptEndsTheRestore) {
    DocumentEditor editor(arguments({"--click-shows", "2"}));
    CaptureHandle capture = captureThenLeave(editor);
    shellNames(probe, editor);
    velto_restore(capture.get(), probe.request(0));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 2);
    EXPECT_EQ(state["scroll"], 0.0);
    EXPECT_EQ(editor.events, std::vector<json>{event("click", "doc", 0)});
}

TEST_F(DocumentTab, ARestoreThatTurnsInactiveWhileWaitingTriesNothingMore) {
    DocumentEditor editor(arguments({"--ignore-click"}));
    CaptureHandle capture = captureThenLeave(editor);
    // Active at the start and around the first attempt's tests, then no longer; the
    // application could be reached for the second attempt.
    probe.activeCalls = 3;
    shellNames(probe, editor);
    velto_restore(capture.get(), probe.request(0));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 1);
    EXPECT_EQ(editor.events, std::vector<json>{event("click", "doc", 0)});
}

TEST_F(DocumentTab, AGtkTabIsShownByItsNumberWhenClickAndOpenFail) {
    DocumentEditor editor(arguments({"--ignore-click", "--ignore-open", "--gtk-tabs"}, 5));
    CaptureHandle capture = captureThenLeave(editor, 2, 0);
    uint32_t window = editor.announcement()["xid"];
    ASSERT_TRUE(commandSucceeds("xdotool windowactivate --sync " + std::to_string(window)));
    velto_restore(capture.get(), probe.request(window));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 2);
    EXPECT_EQ(state["scroll"], 200.0);
    EXPECT_EQ(editor.events,
              (std::vector<json>{event("click", "doc", 2), event("open", "path", paths[2]), event("key", "doc", 2)}));
}

TEST_F(DocumentTab, InShellModeTheExtensionIsAskedForTheTabNumber) {
    struct Case {
        size_t documents;
        int captured;
        std::vector<int32_t> requested;
    };
    // Only tabs 1 to 9 have a number.
    for (const Case& c : {Case{5, 2, {3}}, Case{10, 9, {}}}) {
        SCOPED_TRACE(c.documents);
        DocumentEditor editor(arguments({"--ignore-click", "--ignore-open", "--gtk-tabs"}, c.documents));
        CaptureHandle capture = captureThenLeave(editor, c.captured, 0);
        RestoreProbe shell;
        velto_restore(capture.get(), shell.request(0));
        // The extension's answer alone proves nothing: the tab must show.
        json state = editor.command("state");
        EXPECT_EQ(state["doc"], 0);
        EXPECT_EQ(state["scroll"], 0.0);
        EXPECT_EQ(shell.requestedTabs, c.requested);
    }
}

TEST_F(DocumentTab, ABusNameOfAnotherProcessIsNotCalledAndTheTabNumberFollows) {
    DocumentEditor editor(arguments({"--ignore-click", "--gtk-tabs"}, 5));
    CaptureHandle capture = captureThenLeave(editor, 2, 0);
    // This test's own connection: a unique name, but not the editor's process.
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(bus);
    probe.busName = g_dbus_connection_get_unique_name(bus.get());
    probe.objectPath = editor.announcement()["path"];
    velto_restore(capture.get(), probe.request(0));
    editor.command("state");
    EXPECT_EQ(editor.events, std::vector<json>{event("click", "doc", 2)});
    EXPECT_EQ(probe.requestedTabs, std::vector<int32_t>{3});
}

TEST_F(DocumentTab, AReplacedFileIsNotBroughtBack) {
    DocumentEditor editor(arguments({}));
    CaptureHandle capture = captureThenLeave(editor);
    // Same path, another file: saved over by another program.
    std::string replacement = paths[0] + ".new";
    std::ofstream(replacement) << "replaced\n";
    ASSERT_EQ(std::rename(replacement.c_str(), paths[0].c_str()), 0);
    velto_restore(capture.get(), probe.request(0));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 1);
    EXPECT_EQ(state["scroll"], 0.0);
    EXPECT_TRUE(editor.events.empty());
}

}  // namespace
}  // namespace velto::test
