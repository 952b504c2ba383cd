// Walking a window's accessibility tree within the capture's node, depth and time budget.

#include "desktop/atspi_capture_walk.h"

#include <cmath>

namespace {

// Counts the node against the budget; false when the walk must give up on it.
bool enter(WalkContext& context, int depth) {
    // The depth test comes before the count, so a node that lies too deep uses up none of the node
    // budget. Depth 39 is still entered, 40 is not.
    if (depth > CaptureLimits::maxDepth) return false;
    // The old value is compared: the 180th node sees 179 and is entered, the next sees 180 and is
    // refused. Refused nodes are counted too, so visited can pass maxNodes.
    if (context.visited++ >= CaptureLimits::maxNodes) return false;
    return g_get_monotonic_time() <= context.deadline;
}

// Only looks at the budget, while enter spends it. descend asks this before it fetches a child, so
// an exhausted budget costs no further call on the bus.
bool budget_left(const WalkContext& context) {
    return context.visited < CaptureLimits::maxNodes && g_get_monotonic_time() <= context.deadline;
}

// Calls visit(child, index) for the first children of node while the budget lasts;
// stops early when visit answers true, and answers whether it did.
template <class Visit>
bool descend(WalkContext& context, AtspiAccessible* node, Visit visit) {
    // An unreadable child list counts as -1 and ends here together with an empty one.
    int count = context.nodes.child_count(node);
    if (count <= 0) return false;
    // The memo reports a larger count as maxChildren + 1, so 61 has to be cut back to 60 here.
    int limit = count < CaptureLimits::maxChildren ? count : CaptureLimits::maxChildren;
    for (int i = 0; i < limit; ++i) {
        // Asked again for each child, because the visit of the previous one may have walked a
        // whole subtree.
        if (!budget_left(context)) return false;
        AtspiAccessible* child = context.nodes.child(node, i);
        // A child that cannot be fetched is skipped without renumbering the rest, so index stays
        // the true position in the parent.
        if (child && visit(child, i)) return true;
    }
    return false;
}

// The one selected child of a container that reports exactly one, with a reference for
// the caller; null otherwise.
AtspiAccessible* only_selected_child(AtspiAccessible* container) {
    Ref<AtspiSelection> selection(atspi_accessible_get_selection_iface(container));
    // A failed count is not 1 either, so it ends here like an empty or a multiple selection.
    if (!selection || atspi_selection_get_n_selected_children(selection.get(), nullptr) != 1) return nullptr;
    // The 0 counts among the selected children, not among all children of the container.
    return atspi_selection_get_selected_child(selection.get(), 0, nullptr);
}

// Does not check for room: the caller must have seen scrollCount below maxScrolls. The entry holds
// its own reference to the scroll bar.
void record_scroll_value(VeltoCapture* capture, AtspiAccessible* scrollBar) {
    if (!Ref<AtspiValue>(atspi_accessible_get_value_iface(scrollBar))) return;
    const std::optional<double> current = read_current_value(scrollBar);
    // Infinity and NaN are dropped too, which keeps the record's rule that a scroll value is
    // finite.
    if (!current || !std::isfinite(*current)) return;
    capture->scrolls[capture->scrollCount++] = {static_cast<AtspiAccessible*>(g_object_ref(scrollBar)), *current};
}

void record_list_selection(WalkContext& context, AtspiAccessible* list) {
    CaptureNodes& nodes = context.nodes;
    if (!nodes.has_state(list, ATSPI_STATE_SHOWING) || nodes.has_state(list, ATSPI_STATE_MULTISELECTABLE)) return;
    // Owns the reference that only_selected_child hands out; add_selection takes another one for
    // the record.
    Ref<AtspiAccessible> item(only_selected_child(list));
    if (item) add_selection(context.capture, list, item.get(), selectedItem);
}

// The first focused editable field wins; before it, each editable multi-line field
// replaces the previous one.
void record_text_state(WalkContext& context, AtspiAccessible* field) {
    VeltoCapture* capture = context.capture;
    CaptureNodes& nodes = context.nodes;
    // Once a focused field is recorded, textFocused stays true and every later field stops here.
    if (capture->textFocused || !nodes.has_state(field, ATSPI_STATE_EDITABLE)) return;
    bool focused = nodes.has_state(field, ATSPI_STATE_FOCUSED);
    if (!focused && !nodes.has_state(field, ATSPI_STATE_MULTI_LINE)) return;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(field));
    if (!text) return;
    int selections = atspi_text_get_n_selections(text.get(), nullptr);
    // The record has room for one range only, so several selections are skipped, as is a failed
    // count below zero.
    if (selections < 0 || selections > 1) return;
    int caret = atspi_text_get_caret_offset(text.get(), nullptr);
    int length = atspi_text_get_character_count(text.get(), nullptr);
    // Without a selection the range is empty at the caret: a caret at 5 gives 5 to 5.
    int start = caret, end = caret;
    if (selections == 1) {
        GMemory<AtspiRange> range(atspi_text_get_selection(text.get(), 0, nullptr));
        if (!range) return;
        start = range->start_offset;
        end = range->end_offset;
    }
    // Also catches failed reads: a caret of -1 fails the first test, a length of -1 the last.
    // Nothing has been written yet, so a field rejected here leaves the earlier one whole.
    if (start < 0 || start > end || end > length) return;
    capture->textCandidates += 1;
    capture->textFocused = focused;
    context.textField.reset(static_cast<AtspiAccessible*>(g_object_ref(field)));
    capture->textLength = length;
    capture->textStart = start;
    capture->textEnd = end;
}

// A second document tab list, or one whose best tab is not unique, leaves the window's
// documents indistinguishable.
void record_document_tabs(WalkContext& context, AtspiAccessible* list) {
    VeltoCapture* capture = context.capture;
    DocumentTabScore score = best_document_tab(context.nodes, list, nullptr, capture->title, context.deadline);
    Ref<AtspiAccessible> best(score.best);
    // No wrapped tabs, too many children or a passed deadline: the list is left alone and does not
    // make the capture ambiguous.
    if (score.tabCount == 0) return;
    if (capture->tabList || !best) {
        capture->ambiguous = true;
        return;
    }
    capture->tabList = static_cast<AtspiAccessible*>(g_object_ref(list));
    capture->tab = best.release();
    GText name(atspi_accessible_get_name(capture->tab, nullptr));
    GText path = document_path(capture->tab, name.get());
    struct stat status;
    // lstat does not follow a symbolic link, so a link is not recorded as a regular file.
    // same_document later compares the device and inode kept here.
    if (path && lstat(path.get(), &status) == 0 && S_ISREG(status.st_mode)) {
        capture->documentPath = path.release();
        capture->documentStatus = status;
    }
}

}  // namespace

void add_selection(VeltoCapture* capture, AtspiAccessible* container, AtspiAccessible* child, SelectionKind kind) {
    // Tested before any reference is taken, so a dropped entry has nothing to release.
    if (capture->selectionCount >= CaptureLimits::maxSelections) return;
    capture->selections[capture->selectionCount++] = {static_cast<AtspiAccessible*>(g_object_ref(container)),
                                                      static_cast<AtspiAccessible*>(g_object_ref(child)), kind};
}

bool find_browser_tab(WalkContext& context, AtspiAccessible* node, int depth) {
    if (!enter(context, depth)) return false;
    CaptureNodes& nodes = context.nodes;
    switch (nodes.role(node)) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GROUPING:
        // Passing on the answer of descend ends the loops on all levels above as soon as one tab
        // is recorded.
        return descend(context, node,
                       [&](AtspiAccessible* child, int) { return find_browser_tab(context, child, depth + 1); });
    case ATSPI_ROLE_PAGE_TAB_LIST: {
        if (!nodes.has_state(node, ATSPI_STATE_SHOWING)) return false;
        Ref<AtspiAccessible> tab(only_selected_child(node));
        // A strip without exactly one selected page tab answers false, and the search goes on with
        // its next sibling.
        if (!tab || nodes.role(tab.get()) != ATSPI_ROLE_PAGE_TAB) return false;
        add_selection(context.capture, node, tab.get(), selectedPageTab);
        return true;
    }
    default:
        return false;
    }
}

void capture_walk(WalkContext& context, AtspiAccessible* node, int depth, bool firstPane) {
    if (!enter(context, depth)) return;
    VeltoCapture* capture = context.capture;
    CaptureNodes& nodes = context.nodes;
    AtspiRole role = nodes.role(node);
    bool tabFlag = false;
    switch (role) {
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_DOCUMENT_WEB:
        // Nothing below these nodes is walked, so each costs one node of the budget and a password
        // field's text is not read.
        return;
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_LIST_BOX:
        if (firstPane) record_list_selection(context, node);
        return;
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
        if (nodes.has_state(node, ATSPI_STATE_SHOWING)) record_text_state(context, node);
        return;
    case ATSPI_ROLE_PAGE_TAB:
        // The content of a tab that is not selected is left out of the walk.
        if (!nodes.has_state(node, ATSPI_STATE_SELECTED)) return;
        break;
    case ATSPI_ROLE_PAGE_TAB_LIST:
        if (!nodes.has_state(node, ATSPI_STATE_SHOWING)) return;
        record_document_tabs(context, node);
        tabFlag = true;
        break;
    case ATSPI_ROLE_SCROLL_BAR:
        if (capture->scrollCount < CaptureLimits::maxScrolls && nodes.has_state(node, ATSPI_STATE_SHOWING)) {
            record_scroll_value(capture, node);
            return;
        }
        break;
    default:
        break;
    }
    bool splitPane = role == ATSPI_ROLE_SPLIT_PANE;
    descend(context, node, [&](AtspiAccessible* child, int index) {
        // A plain tab list's selected tab; a document tab list's children are wrappers.
        if (tabFlag && nodes.role(child) == ATSPI_ROLE_PAGE_TAB && nodes.has_state(child, ATSPI_STATE_SELECTED))
            add_selection(capture, node, child, selectedPageTab);
        // firstPane is inherited by the whole subtree: child 0 of a split pane gets true, child 1
        // gets false unless the split pane itself lies in a first pane.
        capture_walk(context, child, depth + 1, firstPane || (splitPane && index == 0));
        return false;
    });
}
