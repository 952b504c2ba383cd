// Restoring a captured window state: document tab, selections, then (while the window
// still shows the captured title) text caret and scroll values. The caller's isActive
// is asked before every change, so a newer navigation stops the restore between steps.

#include "desktop/restore_internal.h"

#include <cstring>

namespace {

// One pause after all selections instead of a wait per entry: enough for the
// application to relayout and retitle before the title is compared.
constexpr gulong settleMicroseconds = 70000;

bool restore_selections(const VeltoCapture* capture, const VeltoRestoreRequest& request) {
    for (int i = 0; i < capture->selectionCount; ++i) {
        if (!request.isActive(request.context)) return false;
        if (!restore_selection(capture->selections[i])) return false;
    }
    if (capture->selectionCount > 0) {
        g_usleep(settleMicroseconds);
        atspi_ready();
    }
    return true;
}

bool still_titled(const VeltoCapture* capture, const VeltoRestoreRequest& request) {
    if (!request.isActive(request.context)) return false;
    GText name(atspi_accessible_get_name(capture->window, nullptr));
    if (!name || strcmp(name.get(), capture->title) != 0) return false;
    return request.isActive(request.context);
}

void restore_scrolls(const VeltoCapture* capture, const VeltoRestoreRequest& request) {
    for (int i = 0; i < capture->scrollCount; ++i) {
        if (!request.isActive(request.context)) return;
        const ScrollEntry& entry = capture->scrolls[i];
        Ref<AtspiValue> value(atspi_accessible_get_value_iface(entry.scrollBar));
        if (!value || atspi_accessible_get_role(entry.scrollBar, nullptr) != ATSPI_ROLE_SCROLL_BAR) continue;
        atspi_value_set_current_value(value.get(), entry.value, nullptr);
    }
}

}  // namespace

extern "C" void velto_restore(const VeltoCapture* capture, VeltoRestoreRequest request) {
    if (!request.isActive(request.context) || !atspi_ready()) return;
    atspi_accessible_clear_cache(capture->window);
    if (capture->ambiguous || has_state(capture->window, ATSPI_STATE_DEFUNCT)) return;
    if (capture->tabList && !restore_document_tab(capture, request)) return;
    if (!restore_selections(capture, request)) return;
    if (!still_titled(capture, request)) return;
    restore_text(capture);
    restore_scrolls(capture, request);
}
