/*
 * Runs the editor script as a child process, sending it command lines and reading JSON lines back.
 * Replies and events share one output, so objects with an "event" key are set aside in events
 * while a reply is awaited.
 */
#include "tests/desktop/document_editor.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "tests/desktop/fixture_app.h"

namespace velto::test {

DocumentEditor::DocumentEditor(std::vector<std::string> arguments)
    : process_([&] {
          std::vector<std::string> argv{"/usr/bin/python3", VELTO_DOCUMENTS_SCRIPT};
          argv.insert(argv.end(), arguments.begin(), arguments.end());
          return argv;
      }()) {
    // The limit in read() applies to each line, so every event before "ready" restarts it.
    for (ready_ = read(); ready_.value("event", "") != "ready"; ready_ = read()) events.push_back(ready_);
}

nlohmann::json DocumentEditor::command(const std::string& line) {
    process_.writeLine(line);
    for (nlohmann::json reply = read();; reply = read()) {
        if (!reply.contains("event")) return reply;
        events.push_back(reply);
    }
}

void DocumentEditor::show(int index) {
    std::string title = command("show " + std::to_string(index))["title"];
    // The reply can arrive before the accessibility bus has the new title, so the bus is polled
    // for it.
    bool shown = waitUntil([&] {
        auto titles = accessibleWindows(process_.pid());
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    });
    if (!shown) throw std::runtime_error("the editor's window never showed \"" + title + "\" on the accessibility bus");
}

nlohmann::json DocumentEditor::read() {
    auto line = process_.readLine(std::chrono::seconds(15));
    if (!line) throw std::runtime_error("the editor fixture went silent");
    return nlohmann::json::parse(*line);
}

}  // namespace velto::test
