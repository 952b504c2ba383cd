#pragma once
// A recording stand-in for the desktop layer's popover, navigation, grab and observation
// functions (main thread), linked with the window-state fake of recording_desktop.h into
// the controller's unit tests. Every call is logged as one text; the answers are set by
// the test.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crash/velto_crash.h"
#include "desktop/velto_desktop.h"

namespace velto::test {

// What velto_observe reads of the active window.
struct ActiveWindow {
    uint32_t window = 0;
    int32_t processID = 0;
    std::optional<std::string> application;  // none: there is no window to record
    std::string title;
};

struct RecordingControls {
    std::vector<std::string> calls;
    // The main crash-report slot at each call, as "call: activity", plus "observe done"
    // when velto_observe's callbacks have returned.
    std::vector<std::string> markers;
    // What velto_observe reports; none: it reports nothing at all.
    std::optional<ActiveWindow> active;
    // Windows velto_activate can reach; a successful activation makes it the active window.
    std::map<uint32_t, ActiveWindow> windows;
    bool shortcutsGrab = true;
    bool mouseGrab = true;

    void record(std::string call);
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }
    void reset() { *this = RecordingControls(); }
};

RecordingControls& controls();

// The name printed for an action code, as in the recorded calls ("settings", "app", ...).
std::string actionName(VeltoAction action);
// The printed name of an activity ("windowTracking", ...).
std::string activityName(VeltoActivity activity);

}  // namespace velto::test
