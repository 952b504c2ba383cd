/*
 * Logs each call made to these extern "C" functions as one line of text in the single object
 * behind controls(), and answers from the fields a test has set there. Beside each call goes a
 * marker with the crash-report activity in force at that moment. A successful activation changes
 * which window the next observation reports, so the two functions act together like a small
 * desktop. Nothing here takes a lock.
 */
#include "tests/app/glue/recording_controls.h"

#include <array>

#include "crash/crash_reports.h"

namespace {

std::string shown(const char* value) { return value ? value : "(null)"; }
std::string bit(bool value) { return value ? "1" : "0"; }
std::string checkMark(bool marked) { return marked ? " [x]" : ""; }

// The main slot, read by putting back what it held.
VeltoActivity currentActivity() {
    // The slot holds idle between these two calls. Without the second one, reading the activity
    // would change what later markers show.
    VeltoActivity activity = velto::CrashReports::activity(VeltoActivity::idle, false);
    velto::CrashReports::activity(activity, false);
    return activity;
}

}  // namespace

namespace velto::test {

RecordingControls& controls() {
    static RecordingControls instance;
    return instance;
}

void RecordingControls::record(std::string call) {
    // The marker keeps only the first word of the call: "begin back=1 forward=0 paused=0" under
    // historyMenu gives "begin: historyMenu". A call without a space is kept whole. This must come
    // before the move below, which empties the text.
    markers.push_back(call.substr(0, call.find(' ')) + ": " + activityName(currentActivity()));
    calls.push_back(std::move(call));
}

std::string actionName(VeltoAction action) {
    // The position in the list is the action's numeric code, so the order matters: 3 gives
    // "settings", while 22, just past the end, gives "code 22".
    static const std::array<const char*, 22> names = {
        "back",        "forward",       "select",  "settings", "toggleTimes", "toggleNames", "toggleShortcuts",
        "toggleMouse", "toggleRestore", "reports", "clear",    "quit",        "observe",     "closed",
        "started",     "tick",          "pause",   "login",    "apps",        "app",         "previousPage",
        "nextPage"};
    auto index = static_cast<uint32_t>(action);
    return index < names.size() ? names[index] : "code " + std::to_string(index);
}

std::string activityName(VeltoActivity activity) {
    static const std::array<const char*, 8> names = {
        "idle",        "windowTracking", "navigation",       "historyMenu",
        "tabTracking", "stateCapture",   "stateRestoration", "snapshotCleanup"};
    auto index = static_cast<uint32_t>(activity);
    return index < names.size() ? names[index] : "activity " + std::to_string(index);
}

}  // namespace velto::test

using velto::test::controls;

extern "C" {

void velto_show(void) { controls().record("show"); }
void velto_hide(void) { controls().record("hide"); }

void velto_begin(bool canBack, bool canForward, bool paused) {
    controls().record("begin back=" + bit(canBack) + " forward=" + bit(canForward) + " paused=" + bit(paused));
}

void velto_label(const char* text) { controls().record("label " + shown(text)); }

void velto_button(const char* text, VeltoAction action, bool checked) {
    controls().record("button " + shown(text) + " -> " + velto::test::actionName(action) + checkMark(checked));
}

void velto_app_button(const char* text, uint64_t index, bool checked) {
    controls().record("app " + shown(text) + " #" + std::to_string(index) + checkMark(checked));
}

void velto_row(uint64_t sequence, const char* title, const char* application, const char* detail, bool current,
               bool showApp) {
    controls().record("row " + std::to_string(sequence) + " \"" + shown(title) + "\" \"" + shown(application) +
                      "\" \"" + shown(detail) + "\"" + (current ? " current" : "") + (showApp ? " names" : ""));
}

void velto_quit(void) { controls().record("quit"); }

void velto_open_reports(const char* directory) { controls().record("reports " + shown(directory)); }

void velto_observe(VeltoWantsTitle wantsTitle, VeltoWindowReported windowReported) {
    controls().record("observe");
    // A copy, so the strings handed to the callbacks stay valid even if one of them activates
    // another window and replaces the active one.
    std::optional<velto::test::ActiveWindow> active = controls().active;
    if (!active) return;
    if (!active->application) {
        windowReported(0, 0, nullptr, nullptr);
    } else {
        const char* application = active->application->c_str();
        // The title is passed only if wantsTitle accepts the application; otherwise the callback
        // gets null, not an empty string.
        windowReported(active->window, active->processID, application,
                       wantsTitle(application) ? active->title.c_str() : nullptr);
    }
    // Goes to the markers alone, so takeCalls() never shows it. With no active window the function
    // has already returned and this entry is missing.
    controls().markers.push_back("observe done: " + velto::test::activityName(currentActivity()));
}

bool velto_activate(uint32_t window) {
    controls().record("activate " + std::to_string(window));
    auto known = controls().windows.find(window);
    // An unknown window leaves the active one as it was.
    if (known == controls().windows.end()) return false;
    controls().active = known->second;
    return true;
}

bool velto_shortcuts(bool enable) {
    controls().record("shortcuts " + bit(enable));
    // Switching off succeeds whatever shortcutsGrab says; the flag decides only the answer to
    // switching on.
    return !enable || controls().shortcutsGrab;
}

bool velto_mouse_buttons(bool back, bool forward) {
    controls().record("mouse " + bit(back) + " " + bit(forward));
    // With shortcutsGrab's counterpart mouseGrab false, (false, false) still returns true, but
    // (true, false) returns false.
    return !(back || forward) || controls().mouseGrab;
}

}  // extern "C"
