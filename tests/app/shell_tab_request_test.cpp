// Shell mode end to end on a real accessibility bus: a document tab of the GTK 3 editor
// stand-in that neither its click nor reopening the file brings back makes the restore,
// on the visit worker, ask the extension for the tab by number with a line of its own,
// while the command loop goes on writing its replies to the same standard output.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/app/shell_session.h"
#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/document_editor.h"

namespace velto::test {
namespace {

using nlohmann::json;

// Unlike the visit sequences, so that a swapped field shows.
constexpr uint64_t editorID = 41;
constexpr uint64_t otherID = 42;
// How much of one output line a failure message shows.
constexpr size_t shownLength = 300;

// The keys each kind of output line may have, and the ones it always has.
const std::set<std::string> tabRequestKeys{"tab", "id", "sequence"};
const std::set<std::string> snapshotKeys{"generation", "cursor",       "rows",           "back",        "forward",
                                         "activate",   "departed",     "previousWindow", "destination", "live",
                                         "retryAfter", "holdDuration", "tabInterval"};
const std::set<std::string> snapshotRequired{"generation", "rows",       "back",         "forward",
                                             "live",       "retryAfter", "holdDuration", "tabInterval"};

std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& entry : object.items()) keys.insert(entry.key());
    return keys;
}

bool isTabRequest(const json& line) { return keysOf(line) == tabRequestKeys; }

bool isSnapshot(const json& line) {
    auto keys = keysOf(line);
    return std::includes(snapshotKeys.begin(), snapshotKeys.end(), keys.begin(), keys.end()) &&
           std::includes(keys.begin(), keys.end(), snapshotRequired.begin(), snapshotRequired.end());
}

class ShellTabRequest : public SharedDesktopWithDocuments<> {
protected:
    void SetUp() override {
        SharedDesktopWithDocuments::SetUp();
        std::vector<std::string> arguments{"--ignore-click", "--ignore-open", "--gtk-tabs"};
        for (int i = 0; i < 5; ++i) arguments.push_back(document("doc" + std::to_string(i) + ".txt"));
        editor.emplace(arguments);
    }

    // The editor's window as the extension reports it: its real process and title, and
    // no bus name, so that its file cannot be handed back to it.
    json editorWindow() {
        return windowJson(editorID, "restore_documents", editor->command("state")["title"],
                          {{"processID", editor->pid()}});
    }

    // Reads one output line; every line must be one whole JSON object of either kind.
    json readLine() {
        auto line = shell.child().readLine();
        if (!line) throw std::runtime_error("velto wrote nothing more; stderr: " + shell.errors());
        seen.push_back(*line);
        json parsed = json::parse(*line, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object() || !(isTabRequest(parsed) || isSnapshot(parsed)))
            throw std::runtime_error("not one whole TabRequest or Snapshot: " + line->substr(0, shownLength) + "\n" +
                                     report());
        return parsed;
    }

    // The last lines seen, the editor's events and velto's errors, for failure messages.
    std::string report() {
        constexpr size_t shown = 12;
        size_t from = seen.size() > shown ? seen.size() - shown : 0;
        std::string text = std::to_string(seen.size()) + " lines, the last " + std::to_string(seen.size() - from) + ":";
        for (size_t i = from; i < seen.size(); ++i) text += "\n  " + seen[i].substr(0, shownLength);
        return text + "\neditor events: " + json(editor->events).dump() + "\nstderr: " + shell.errors();
    }

    std::optional<DocumentEditor> editor;
    ShellSession shell{"--shell", "exec", "", {}, true};
    std::vector<std::string> seen;
};

TEST_F(ShellTabRequest, TheRestoreAsksForTheTabByNumberInALineOfItsOwnAmidReplies) {
    editor->show(2);  // the third tab
    json first = shell.send(focusOn(editorWindow()));
    ASSERT_EQ(first["live"].size(), 1u) << first.dump();
    int64_t visit = first["cursor"];
    // The first sample gives the visit its document tab and keeps what it captured.
    ASSERT_TRUE(shell.tickUntilLive(editorID, json::array({visit})));
    // Every later reply carries this title, so each is larger than the pipe holds and
    // is written in parts, among which only the output lock keeps the request out.
    ASSERT_EQ(shell.send(focusOn(windowJson(otherID, "Other", std::string(100000, 'o'))))["departed"], visit);
    editor->show(0);
    ASSERT_EQ(shell.send({{"action", "back"}})["activate"], editorID);

    // The arrival schedules the restore; from then on the loop is kept replying, several
    // commands at a time, with commands that leave the restore current, until the
    // request comes or the restore's time is long over.
    json window = editorWindow();
    shell.child().writeLine(focusOn(window).dump());
    json arrival = readLine();
    ASSERT_TRUE(isSnapshot(arrival)) << report();
    ASSERT_EQ(arrival["destination"], visit) << report();

    std::vector<json> requests;
    int64_t generation = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (requests.empty() && std::chrono::steady_clock::now() < deadline) {
        int64_t expected = generation + 1;
        for (int i = 0; i < 4; ++i) {
            json focus = focusOn(window);
            focus["generation"] = ++generation;
            shell.child().writeLine(focus.dump());
            shell.child().writeLine(
                json{{"action", "select"}, {"sequence", 987654321}, {"generation", ++generation}}.dump());
            shell.child().writeLine(json{{"action", "closed"}, {"id", 987654321}, {"generation", ++generation}}.dump());
        }
        while (expected <= generation) {
            json line = readLine();
            if (isTabRequest(line)) {
                requests.push_back(line);
                continue;
            }
            ASSERT_EQ(line["generation"], expected) << report();
            ASSERT_FALSE(line.contains("activate")) << report();
            ++expected;
        }
    }
    editor->command("state");  // collects the editor's events for the report
    ASSERT_EQ(requests.size(), 1u) << report();
    EXPECT_EQ(requests[0], (json{{"tab", 3}, {"id", editorID}, {"sequence", visit}})) << report();
}

}  // namespace
}  // namespace velto::test
