// What a click on a status item does: a short click on Back or Forward navigates; a click
// on History, or one whose mouse button stays held for the hold time, opens the popover
// at the pointer.

#include "desktop/gtk_state.h"

namespace velto::gtk {
namespace {

enum Item : int32_t { backItem = 0, historyItem = 1, forwardItem = 2 };
constexpr guint pollMilliseconds = 16;

void decide() {
    State& s = state();
    bool held = g_get_monotonic_time() >= s.clickDeadline;
    if (s.clickedItem == backItem && !held)
        sendAction(VeltoAction::back, 0);
    else if (s.clickedItem == forwardItem && !held)
        sendAction(VeltoAction::forward, 0);
    else
        popUpHistory();
}

gboolean pollPointer(gpointer) {
    if (desktop_pointer(false)) return G_SOURCE_CONTINUE;
    state().pointerPoll = 0;
    decide();
    return G_SOURCE_REMOVE;
}

}  // namespace

void statusItemClicked(int32_t item) {
    State& s = state();
    if (s.pointerPoll) return;
    s.clickedItem = item;
    s.clickDeadline = g_get_monotonic_time() + int64_t{s.holdMilliseconds} * 1000;
    // The first query places the anchor; a button found held by either query means the
    // press is still going on, so its release decides.
    if (desktop_pointer(true) || desktop_pointer(false)) {
        s.pointerPoll = g_timeout_add(pollMilliseconds, pollPointer, nullptr);
        return;
    }
    decide();
}

void cancelPointerPoll() {
    State& s = state();
    if (s.pointerPoll) g_source_remove(s.pointerPoll);
    s.pointerPoll = 0;
}

}  // namespace velto::gtk
