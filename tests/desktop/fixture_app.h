#pragma once
// The GTK 3 fixture application (tests/fixtures/velto_fixture.py) as a test sees it:
// started inside the test's DesktopSession, driven by commands on its standard input,
// answering with JSON lines. The command protocol is documented in the script.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include "desktop/owned.h"
#include "desktop/velto_desktop.h"
#include "tests/harness/child_process.h"

namespace velto::test {

// Absolute path of the fixture script.
std::string fixtureScript();

// Titles of the top-level windows of process `pid` on the accessibility bus (empty when
// the process or the bus is not there). Starts libatspi in this process when needed.
std::vector<std::string> accessibleWindows(pid_t pid);

// The accessible's name, empty when it has none or cannot be read.
std::string accessibleName(AtspiAccessible* accessible);

// A capture released with velto_discard when the handle goes.
using CaptureHandle = std::unique_ptr<VeltoCapture, Releaser<velto_discard>>;
inline CaptureHandle captureWindow(pid_t pid, const std::string& title) {
    return CaptureHandle(velto_capture(pid, title.c_str()));
}

// A capture taken again until `complete` holds for it; the last one when none does in
// time. On a loaded machine a capture may legitimately record less than the window
// shows: its time budget can run out before the walk reaches a field.
CaptureHandle captureUntil(pid_t pid, const std::string& title,
                           const std::function<bool(const VeltoCapture&)>& complete);

// A capture that recorded a focused text field, for tests that have just focused one.
// GTK 3 marks the focused widget FOCUSED on the bus only from an idle callback after the
// focus moved, and the fixture can serve the next command and the capture's calls first.
CaptureHandle captureWithFocus(pid_t pid, const std::string& title);

class FixtureApp {
public:
    // Starts the fixture with `arguments` (see the script's options) and waits for its
    // "ready" line; with `waitForBus`, also until its main window is on the
    // accessibility bus. Throws std::runtime_error when either does not happen in time.
    explicit FixtureApp(std::vector<std::string> arguments = {}, bool waitForBus = true);

    pid_t pid() const { return process_.pid(); }
    const std::string& title() const { return title_; }  // the main window's title when ready
    ChildProcess& process() { return process_; }

    // Sends one command line and answers its reply: the state object with "ok": true,
    // or {"ok": false, "error": ...}. Throws std::runtime_error when no reply comes.
    // Events read meanwhile are kept for nextEvent.
    nlohmann::json command(const std::string& line);
    nlohmann::json state() { return command("state"); }

    // The next unprompted line ({"event": ...}), or nothing when none came in time.
    std::optional<nlohmann::json> nextEvent(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Waits until a window of the fixture named `title` is on the accessibility bus.
    bool waitForWindow(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::optional<nlohmann::json> readJson(std::chrono::milliseconds timeout);

    ChildProcess process_;
    std::string title_;
    std::deque<nlohmann::json> events_;
};

}  // namespace velto::test
