// Bringing a captured document tab back in a GTK 3 document editor stand-in
// (tests/fixtures/restore_documents.py): by its click action, by handing the file to
// the application over org.freedesktop.Application.Open, by Alt+digit, or not at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/restore_internal.h"
#include "tests/desktop/fixture_app.h"
#include "tests/desktop/restore_probe.h"
#include "tests/desktop/shared_desktop.h"

namespace velto::test {
namespace {

using nlohmann::json;

std::string editorScript() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "restore_documents.py").string();
}

// The editor, its ready announcement, and every event it wrote so far.
class Editor {
public:
    explicit Editor(std::vector<std::string> arguments)
        : process_([&] {
              std::vector<std::string> argv{"/usr/bin/python3", editorScript()};
              argv.insert(argv.end(), arguments.begin(), arguments.end());
              return argv;
          }()) {
        for (ready_ = read(); ready_.value("event", "") != "ready"; ready_ = read()) events.push_back(ready_);
    }

    json command(const std::string& line) {
        process_.writeLine(line);
        for (json reply = read();; reply = read()) {
            if (!reply.contains("event")) return reply;
            events.push_back(reply);
        }
    }

    // Changes the shown document and waits until the accessibility bus has the title.
    void show(int index) {
        std::string title = command("show " + std::to_string(index))["title"];
        EXPECT_TRUE(waitUntil([&] {
            auto titles = accessibleWindows(process_.pid());
            return std::find(titles.begin(), titles.end(), title) != titles.end();
        }));
    }

    pid_t pid() { return process_.pid(); }
    const json& announcement() const { return ready_; }
    std::vector<json> events;

private:
    json read() {
        auto line = process_.readLine(std::chrono::seconds(15));
        if (!line) throw std::runtime_error("the editor fixture went silent");
        return json::parse(*line);
    }

    ChildProcess process_;
    json ready_;
};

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
    CaptureHandle captureThenLeave(Editor& editor, int captured = 0, int leave = 1) {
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

TEST_F(DocumentTab, ClickingTheTabBringsItBackAndTheRestFollows) {
    Editor editor(arguments({}));
    CaptureHandle capture = captureThenLeave(editor);
    velto_restore(capture.get(), probe.request(0));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 0);
    EXPECT_EQ(state["scroll"], 200.0);
    EXPECT_EQ(editor.events, std::vector<json>{event("click", "doc", 0)});
}

TEST_F(DocumentTab, WhenClickingShowsNothingTheFileIsOpenedAgain) {
    // In GTK mode the application's bus name comes from its window, in shell mode from
    // the extension.
    for (bool shell : {false, true}) {
        SCOPED_TRACE(shell ? "shell mode" : "GTK mode");
        Editor editor(arguments({"--ignore-click"}));
        CaptureHandle capture = captureThenLeave(editor);
        RestoreProbe mode;
        uint32_t window = editor.announcement()["xid"];
        if (shell) {
            mode.busName = editor.announcement()["bus"];
            mode.objectPath = editor.announcement()["path"];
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
    Editor editor(arguments({"--ignore-click", "--ignore-open"}));
    CaptureHandle capture = captureThenLeave(editor);
    velto_restore(capture.get(), probe.request(editor.announcement()["xid"]));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 1);
    EXPECT_EQ(state["scroll"], 0.0);
    // Not a GTK 4 tab, so no Alt+digit either.
    EXPECT_EQ(editor.events, (std::vector<json>{event("click", "doc", 0), event("open", "path", paths[0])}));
}

TEST_F(DocumentTab, ARestoreThatTurnsInactiveWhileWaitingTriesNothingMore) {
    Editor editor(arguments({"--ignore-click"}));
    CaptureHandle capture = captureThenLeave(editor);
    // Active at the start and around the first attempt's tests, then no longer; the
    // application could be reached for the second attempt.
    probe.activeCalls = 3;
    probe.busName = editor.announcement()["bus"];
    probe.objectPath = editor.announcement()["path"];
    velto_restore(capture.get(), probe.request(0));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 1);
    EXPECT_EQ(editor.events, std::vector<json>{event("click", "doc", 0)});
}

TEST_F(DocumentTab, AGtkTabIsShownByItsNumberWhenClickAndOpenFail) {
    Editor editor(arguments({"--ignore-click", "--ignore-open", "--gtk-tabs"}, 5));
    CaptureHandle capture = captureThenLeave(editor, 2, 0);
    uint32_t window = editor.announcement()["xid"];
    ASSERT_TRUE(commandSucceeds("xdotool windowactivate --sync " + std::to_string(window)));
    velto_restore(capture.get(), probe.request(window));
    json state = editor.command("state");
    EXPECT_EQ(state["doc"], 2);
    EXPECT_EQ(state["scroll"], 200.0);
    EXPECT_EQ(editor.events, (std::vector<json>{event("click", "doc", 2), event("open", "path", paths[2]),
                                                event("key", "doc", 2)}));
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
        Editor editor(arguments({"--ignore-click", "--ignore-open", "--gtk-tabs"}, c.documents));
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

TEST_F(DocumentTab, AReplacedFileIsNotBroughtBack) {
    Editor editor(arguments({}));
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
