// Capturing one top-level window's tab, list, scroll and text state.

#include <cstring>

#include "desktop/atspi_capture_walk.h"

namespace {

bool passed(int64_t deadline) { return g_get_monotonic_time() > deadline; }

// The one top-level window of the process named exactly `title`, with a reference for
// the caller; null when there is none, more than one, or the budget ran out first.
AtspiAccessible* find_window(CaptureNodes& nodes, AtspiAccessible* desktop, int applications, int32_t pid,
                             const char* title, int64_t deadline) {
    Ref<AtspiAccessible> found;
    for (int i = 0; i < applications; ++i) {
        if (passed(deadline)) return nullptr;
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop, i, nullptr));
        if (!application || static_cast<int32_t>(atspi_accessible_get_process_id(application.get(), nullptr)) != pid)
            continue;
        atspi_accessible_clear_cache(application.get());
        int windows = nodes.child_count(application.get());
        for (int j = 0; j < windows; ++j) {
            if (passed(deadline)) return nullptr;
            AtspiAccessible* window = nodes.child(application.get(), j);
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
    int64_t start = g_get_monotonic_time();
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    int applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
    if (applications <= 0) return nullptr;
    int64_t deadline = start + CaptureLimits::budget;
    CaptureNodes nodes;
    AtspiAccessible* window = find_window(nodes, desktop.get(), applications, pid, title, deadline);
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
