/*
 * Drives the fixture process over its standard input and output and looks at its windows from
 * outside, through the accessibility bus. Replies and unprompted events arrive on the same output
 * and are told apart by the "event" key: the constructor and command() queue events in events_,
 * and nextEvent() empties that queue before it reads further. What shows up on the bus or in a
 * capture may lag behind the process, so those checks are repeated until they hold or time runs
 * out.
 */
#include "tests/desktop/fixture_app.h"

#include "desktop/atspi_internal.h"

#include <algorithm>
#include <stdexcept>

namespace velto::test {

std::string fixtureScript() { return VELTO_FIXTURE_SCRIPT; }

std::string accessibleName(AtspiAccessible* accessible) {
    GText name(accessible ? atspi_accessible_get_name(accessible, nullptr) : nullptr);
    return name ? name.get() : "";
}

std::vector<std::string> accessibleWindows(pid_t pid) {
    std::vector<std::string> titles;
    // atspi_init returns 1 when the library is already initialized, so without the first test
    // every call after the first would come back empty.
    if (!atspi_is_initialized() && atspi_init() != 0) return titles;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return titles;
    int applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < applications; ++i) {
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!application || static_cast<pid_t>(atspi_accessible_get_process_id(application.get(), nullptr)) != pid)
            continue;
        // libatspi caches names and children; without this, a caller polling for a new title could
        // keep reading the old one.
        atspi_accessible_clear_cache(application.get());
        int windows = atspi_accessible_get_child_count(application.get(), nullptr);
        for (int j = 0; j < windows; ++j) {
            Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(application.get(), j, nullptr));
            if (!window) continue;
            if (GText name{atspi_accessible_get_name(window.get(), nullptr)}) titles.emplace_back(name.get());
        }
    }
    return titles;
}

CaptureHandle captureUntil(pid_t pid, const std::string& title,
                           const std::function<bool(const VeltoCapture&)>& complete) {
    CaptureHandle capture;
    // Each attempt releases the capture before it. When time runs out the last attempt is
    // returned, which may be null or incomplete, so callers have to check it.
    waitUntil([&] {
        capture = captureWindow(pid, title);
        return capture && complete(*capture);
    });
    return capture;
}

CaptureHandle captureWithFocus(pid_t pid, const std::string& title) {
    return captureUntil(pid, title, [](const VeltoCapture& capture) { return capture.textFocused; });
}

FixtureApp::FixtureApp(std::vector<std::string> arguments, bool waitForBus)
    : process_([&] {
          std::vector<std::string> argv{"/usr/bin/python3", fixtureScript()};
          argv.insert(argv.end(), arguments.begin(), arguments.end());
          return argv;
      }()) {
    for (;;) {
        // Fifteen seconds per line, not for the whole start: an event after 14 seconds and "ready"
        // 14 seconds later still succeeds.
        auto line = readJson(std::chrono::seconds(15));
        if (!line) throw std::runtime_error("the fixture did not report ready");
        if (line->value("event", "") == "ready") {
            title_ = line->value("title", "");
            break;
        }
        events_.push_back(*line);
    }
    if (waitForBus && !waitForWindow(title_))
        throw std::runtime_error("the fixture's window is not on the accessibility bus");
}

std::optional<nlohmann::json> FixtureApp::readJson(std::chrono::milliseconds timeout) {
    auto line = process_.readLine(timeout);
    if (!line) return std::nullopt;
    // Parsing without exceptions gives a discarded value, which lets the error quote the offending
    // line.
    auto parsed = nlohmann::json::parse(*line, nullptr, false);
    if (parsed.is_discarded()) throw std::runtime_error("the fixture wrote a line that is not JSON: " + *line);
    return parsed;
}

nlohmann::json FixtureApp::command(const std::string& line) {
    process_.writeLine(line);
    for (;;) {
        auto reply = readJson(std::chrono::seconds(10));
        if (!reply) throw std::runtime_error("the fixture did not answer: " + line);
        if (!reply->contains("event")) return *reply;
        events_.push_back(*reply);
    }
}

std::optional<nlohmann::json> FixtureApp::nextEvent(std::chrono::milliseconds timeout) {
    // Queued events came first, so they are handed out first and without waiting; the timeout
    // counts only when the queue is empty.
    if (events_.empty()) {
        auto line = readJson(timeout);
        if (!line) return std::nullopt;
        return line;
    }
    nlohmann::json event = events_.front();
    events_.pop_front();
    return event;
}

bool FixtureApp::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            auto titles = accessibleWindows(pid());
            return std::find(titles.begin(), titles.end(), title) != titles.end();
        },
        timeout);
}

}  // namespace velto::test
