// Putting a captured list selection or page tab and a text field's caret back.

#include "desktop/restore_internal.h"

#include <cstring>

namespace {

// The first action named "click", or "doDefault" where the toolkit offers only that
// for the tabs of a tab strip (Chromium); -1 when there is none.
int tab_action(AtspiAction* action, bool allowDefault) {
    int count = atspi_action_get_n_actions(action, nullptr);
    for (int i = 0; i < count; ++i) {
        GText name(atspi_action_get_action_name(action, i, nullptr));
        if (!name) continue;
        if (strcmp(name.get(), "click") == 0 || (allowDefault && strcmp(name.get(), "doDefault") == 0)) return i;
    }
    return -1;
}

bool activate_tab(const SelectionEntry& entry) {
    if (entry.kind != selectedPageTab) return false;
    if (atspi_accessible_get_role(entry.child, nullptr) != ATSPI_ROLE_PAGE_TAB) return false;
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(entry.child));
    if (!action) return false;
    bool tabStrip = atspi_accessible_get_role(entry.container, nullptr) == ATSPI_ROLE_PAGE_TAB_LIST;
    int index = tab_action(action.get(), tabStrip);
    return index >= 0 && atspi_action_do_action(action.get(), index, nullptr);
}

}  // namespace

bool restore_selection(const SelectionEntry& entry) {
    if (has_state(entry.child, ATSPI_STATE_DEFUNCT)) return false;
    int index = atspi_accessible_get_index_in_parent(entry.child, nullptr);
    if (index < 0) return false;
    // The child must still sit in its list at that index: selecting by index alone
    // would pick whatever item moved there since.
    Ref<AtspiAccessible> there(atspi_accessible_get_child_at_index(entry.container, index, nullptr));
    if (there.get() != entry.child) return false;
    if (has_state(entry.child, ATSPI_STATE_SELECTED)) return true;
    Ref<AtspiSelection> selection(atspi_accessible_get_selection_iface(entry.container));
    if (selection && atspi_selection_select_child(selection.get(), index, nullptr)) return true;
    return activate_tab(entry);
}

void restore_text(const VeltoCapture* capture) {
    AtspiAccessible* field = capture->textField;
    // An unfocused field is restored only when it was the one candidate.
    if (!field || !(capture->textFocused || capture->textCandidates == 1)) return;
    AtspiRole role = atspi_accessible_get_role(field, nullptr);
    if (role != ATSPI_ROLE_ENTRY && role != ATSPI_ROLE_TEXT) return;
    if (!has_state(field, ATSPI_STATE_SHOWING) || !has_state(field, ATSPI_STATE_EDITABLE)) return;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(field));
    if (!text || atspi_text_get_character_count(text.get(), nullptr) != capture->textLength) return;
    int selections = atspi_text_get_n_selections(text.get(), nullptr);
    if (selections < 0 || selections > 1) return;
    if (capture->textStart == capture->textEnd)
        atspi_text_set_caret_offset(text.get(), capture->textStart, nullptr);
    else if (selections == 1)
        atspi_text_set_selection(text.get(), 0, capture->textStart, capture->textEnd, nullptr);
    else
        atspi_text_add_selection(text.get(), capture->textStart, capture->textEnd, nullptr);
}
