// Capturing one top-level window's tab, list, scroll and text state.

#include <cstring>

#include "desktop/atspi_applications.h"
#include "desktop/atspi_capture_walk.h"

namespace {

bool passed(int64_t deadline) { return g_get_monotonic_time() > deadline; }

// The one top-level window of the process named exactly `title`, with a reference for
// the caller; null when there is none, more than one, or the budget ran out first.
AtspiAccessible* find_window(CaptureNodes& nodes, const std::vector<AtspiAccessible*>& applications, const char* title,
                             int64_t deadline) {
    Ref<AtspiAccessible> found;
    for (AtspiAccessible* application : applications) {
        if (passed(deadline)) return nullptr;
        atspi_accessible_clear_cache(application);
        int windows = nodes.child_count(application);
        for (int j = 0; j < windows; ++j) {
            if (passed(deadline)) return nullptr;
            AtspiAccessible* window = nodes.child(application, j);
            if (!window) continue;
            GText name(atspi_accessible_get_name(window, nullptr));
            if (!name || strcmp(name.get(), title) != 0) continue;
            if (found) return nullptr;  // two windows answer to the title: neither is meant
            found.reset(static_cast<AtspiAccessible*>(g_object_ref(window)));
        }
    }
    return found.release();
}

// A browser's tree is large; its one selected tab is all a capture keeps of it.
bool capture_browser(WalkContext& context) {
    AtspiAccessible* window = context.capture->window;
    GText toolkit(atspi_accessible_get_toolkit_name(window, nullptr));
    if (!toolkit || strcmp(toolkit.get(), "Chromium") != 0) return false;
    auto attributes = own(atspi_accessible_get_attributes(window, nullptr));
    atspi_accessible_clear_cache(window);
    keep_states_current(window);
    if (!attributes) return false;
    return find_browser_tab(context, window, 0);
}

}  // namespace

extern "C" VeltoCapture* velto_capture(int32_t pid, const char* title) {
    if (pid <= 0 || !title || !*title) return nullptr;
    if (!atspi_ready()) return nullptr;
    int64_t deadline = g_get_monotonic_time() + CaptureLimits::budget;
    const std::vector<AtspiAccessible*> applications = accessible_applications().of(pid, deadline);
    if (applications.empty()) return nullptr;
    CaptureNodes nodes;
    AtspiAccessible* window = find_window(nodes, applications, title, deadline);
    if (!window) return nullptr;

    auto* capture = g_new0(VeltoCapture, 1);
    capture->window = window;
    capture->title = g_strdup(title);
    capture->pid = pid;
    WalkContext context{capture, deadline, 0, {}, std::move(nodes)};
    if (!capture_browser(context)) capture_walk(context, window, 0, false);
    capture->textField = context.textField.release();
    return capture;
}
