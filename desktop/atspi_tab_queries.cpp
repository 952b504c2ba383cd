// The tab a capture holds, the questions tab tracking asks about it, and releasing it.

#include <cstring>

#include "desktop/atspi_internal.h"

namespace {

struct CapturedTab {
    AtspiAccessible* container;
    AtspiAccessible* tab;
    bool document;
};

// A capture holds a tab only when it holds exactly one: a document tab or one
// selected page tab.
bool captured_tab(const VeltoCapture* capture, CapturedTab& result) {
    if (capture->ambiguous) return false;
    result = {capture->tabList, capture->tab, capture->tab != nullptr};
    bool found = capture->tab != nullptr;
    for (int i = 0; i < capture->selectionCount; ++i) {
        const SelectionEntry& entry = capture->selections[i];
        if (entry.kind != selectedPageTab) continue;
        if (found) return false;
        result = {entry.container, entry.child, false};
        found = true;
    }
    return found;
}

void unref(AtspiAccessible* accessible) {
    if (accessible) g_object_unref(accessible);
}

}  // namespace

extern "C" bool velto_has_tab(const VeltoCapture* capture) {
    CapturedTab tab;
    return captured_tab(capture, tab);
}

extern "C" bool velto_same_tab(const VeltoCapture* a, const VeltoCapture* b) {
    CapturedTab first, second;
    return captured_tab(a, first) && captured_tab(b, second) && first.tab == second.tab;
}

extern "C" bool velto_tab_open(const VeltoCapture* capture) {
    CapturedTab tab;
    if (!captured_tab(capture, tab) || has_state(tab.tab, ATSPI_STATE_DEFUNCT)) return false;
    Ref<AtspiAccessible> parent(atspi_accessible_get_parent(tab.tab, nullptr));
    if (tab.document && parent) {
        // A document tab sits in a wrapper of its own, which must still be in the list.
        Ref<AtspiAccessible> list(atspi_accessible_get_parent(parent.get(), nullptr));
        return list.get() == tab.container;
    }
    return parent.get() == tab.container && atspi_accessible_get_index_in_parent(tab.tab, nullptr) >= 0;
}

extern "C" bool velto_tab_selected(const VeltoCapture* capture) {
    CapturedTab tab;
    if (!captured_tab(capture, tab) || !atspi_ready()) return false;
    if (tab.document) {
        // A document editor shows its selected document in the window title.
        GText name(atspi_accessible_get_name(capture->window, nullptr));
        return name && strcmp(name.get(), capture->title) == 0 && velto_tab_open(capture);
    }
    Ref<AtspiSelection> selection(atspi_accessible_get_selection_iface(tab.container));
    if (selection) {
        Ref<AtspiAccessible> selected(atspi_selection_get_selected_child(selection.get(), 0, nullptr));
        if (selected) return selected.get() == tab.tab;
    }
    atspi_accessible_clear_cache(tab.tab);
    return has_state(tab.tab, ATSPI_STATE_SELECTED);
}

extern "C" void velto_discard(VeltoCapture* capture) {
    for (int i = 0; i < capture->selectionCount; ++i) {
        unref(capture->selections[i].container);
        unref(capture->selections[i].child);
    }
    for (int i = 0; i < capture->scrollCount; ++i) unref(capture->scrolls[i].scrollBar);
    unref(capture->tab);
    unref(capture->tabList);
    unref(capture->textField);
    unref(capture->window);
    g_free(capture->documentPath);
    g_free(capture->title);
    g_free(capture);
}
