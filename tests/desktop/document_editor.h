#pragma once
// The GTK 3 document editor stand-in (tests/fixtures/restore_documents.py) as a test sees
// it: started with its options and document paths, driven by commands on its standard
// input, answering with JSON lines. The command protocol is documented in the script.

#include <sys/types.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/harness/child_process.h"

namespace velto::test {

// The editor, its ready announcement, and every event it wrote so far.
class DocumentEditor {
public:
    // Starts the editor with `arguments` (options, then document paths) and waits for its
    // "ready" line. Throws std::runtime_error when it stays silent.
    explicit DocumentEditor(std::vector<std::string> arguments);

    // Sends one command line and answers its reply; events read meanwhile go to `events`.
    nlohmann::json command(const std::string& line);

    // Changes the shown document and waits until the accessibility bus has the title;
    // throws std::runtime_error when it does not get there in time.
    void show(int index);

    pid_t pid() { return process_.pid(); }
    const nlohmann::json& announcement() const { return ready_; }
    std::vector<nlohmann::json> events;

private:
    nlohmann::json read();

    ChildProcess process_;
    nlohmann::json ready_;
};

}  // namespace velto::test
