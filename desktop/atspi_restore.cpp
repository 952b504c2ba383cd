// Restoring a captured window state: document tab, selections, then (while the window
// still shows the captured title) text caret and scroll values; or the tab alone. The
// caller's isActive is asked before every change, so a newer navigation stops the
// restore between steps.

#include "desktop/restore_internal.h"

#include <cstring>

namespace {

// One pause after all selections instead of a wait per entry: enough for the
// application to relayout and retitle before the title is compared.
constexpr gulong settleMicroseconds = 70000;

// The selection entries in slot order, every one or only the selected page tabs; false
// at the first that cannot be put back.
bool restore_selections(const VeltoCapture* capture, const VeltoRestoreRequest& request, bool pageTabsOnly) {
    for (int i = 0; i < capture->selectionCount; ++i) {
        const SelectionEntry& entry = capture->selections[i];
        if (pageTabsOnly && entry.kind != selectedPageTab) continue;
        if (!request.isActive(request.context) || !restore_selection(entry)) return false;
    }
    return true;
}

void settle(const VeltoCapture* capture) {
    if (capture->selectionCount == 0) return;
    g_usleep(settleMicroseconds);
    atspi_ready();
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

// The checks before anything is changed, and the document tab. True when the rest may
// follow.
bool restore_document(const VeltoCapture* capture, const VeltoRestoreRequest& request) {
    if (!request.isActive(request.context) || !atspi_ready()) return false;
    atspi_accessible_clear_cache(capture->window);
    if (capture->ambiguous || has_state(capture->window, ATSPI_STATE_DEFUNCT)) return false;
    return !capture->tabList || restore_document_tab(capture, request);
}

}  // namespace

// Nothing is read after the tabs, so nothing waits for the application to settle.
extern "C" void velto_restore_tab(const VeltoCapture* capture, VeltoRestoreRequest request) {
    if (restore_document(capture, request)) restore_selections(capture, request, true);
}

extern "C" void velto_restore(const VeltoCapture* capture, VeltoRestoreRequest request) {
    if (!restore_document(capture, request) || !restore_selections(capture, request, false)) return;
    settle(capture);
    if (!still_titled(capture, request)) return;
    restore_text(capture);
    restore_scrolls(capture, request);
}
