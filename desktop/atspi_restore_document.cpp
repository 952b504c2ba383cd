// Bringing a captured document tab back: select it; else hand its file to the
// application again; else press Alt+its number (or ask the shell extension to).

#include "desktop/restore_internal.h"

#include <cstring>

namespace {

// One scoring of the tab list may take as long as the capture that first scored it.
constexpr int64_t scoreBudget = CaptureLimits::budget;
constexpr int awaitPolls = 8;
constexpr gulong awaitPollMicroseconds = 22000;

// GTK 4 switches notebook pages with Alt+1 to Alt+9; other toolkits may not.
bool gtk_tab(AtspiAccessible* tab) {
    auto attributes = own(atspi_accessible_get_attributes(tab, nullptr));
    if (!attributes) return false;
    auto* toolkit = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "toolkit"));
    return toolkit && strcmp(toolkit, "GTK") == 0;
}

DocumentTabScore score_tabs(const VeltoCapture* capture, const char* name) {
    return best_document_tab(capture->tabList, capture->tab, name, g_get_monotonic_time() + scoreBudget);
}

bool select_tab(const VeltoCapture* capture) {
    Ref<AtspiAccessible> wrapper(atspi_accessible_get_parent(capture->tab, nullptr));
    return wrapper && restore_selection({wrapper.get(), capture->tab, selectedPageTab});
}

}  // namespace

GText current_window_name(const VeltoCapture* capture) {
    atspi_accessible_clear_cache(capture->window);
    return GText(atspi_accessible_get_name(capture->window, nullptr));
}

bool await_document_tab(const VeltoCapture* capture, const VeltoRestoreRequest& request) {
    for (int poll = 0; poll < awaitPolls; ++poll) {
        if (!request.isActive(request.context)) return false;
        g_usleep(awaitPollMicroseconds);
        atspi_ready();
        GText name = current_window_name(capture);
        if (!name || strcmp(name.get(), capture->title) != 0) continue;
        DocumentTabScore score = score_tabs(capture, name.get());
        Ref<AtspiAccessible> best(score.best);
        return best.get() == capture->tab && same_document(capture) && request.isActive(request.context);
    }
    return false;
}

bool restore_document_tab(const VeltoCapture* capture, const VeltoRestoreRequest& request) {
    if (has_state(capture->tab, ATSPI_STATE_DEFUNCT)) return false;
    GText startName(atspi_accessible_get_name(capture->window, nullptr));
    if (!startName || !same_document(capture)) return false;

    for (int attempt = 0; attempt < 3; ++attempt) {
        atspi_ready();
        GText name = current_window_name(capture);
        if (!name || !request.isActive(request.context)) return false;
        DocumentTabScore score = score_tabs(capture, name.get());
        Ref<AtspiAccessible> best(score.best);
        if (!best || score.position == 0) return false;
        if (!request.isActive(request.context)) return false;
        if (best.get() == capture->tab) return true;
        // Another document came to the front meanwhile, or the tab shows another file.
        if (strcmp(name.get(), startName.get()) != 0 || !same_document(capture)) return false;

        bool acted = false;
        if (attempt == 0) {
            acted = select_tab(capture);
        } else if (attempt == 1) {
            acted = capture->documentPath && velto_open_document(capture->pid, capture->documentPath, request);
        } else {
            if (!gtk_tab(capture->tab) || score.tabCount < 2) return false;
            acted = velto_numbered_tab(score.position, request);
        }
        if (acted && await_document_tab(capture, request)) return true;
    }
    return false;
}
