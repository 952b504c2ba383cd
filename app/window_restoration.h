#pragma once
// Saves the state of the window that a focus change left and puts back the state of the
// window that a navigation arrived at.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/live_state.h"
#include "core/visit.h"
#include "core/visit_memory.h"
#include "core/visit_state_kind.h"
#include "core/visit_transition.h"
#include "core/window.h"
#include "desktop/velto_desktop.h"

namespace velto {

using LiveMemory = VisitMemory<LiveState>;

class WindowRestoration {
public:
    // `x11`: the windows are X11 windows (GTK mode): frames are saved and moved, and a
    // restore stops as soon as its window loses the focus. False in shell mode.
    explicit WindowRestoration(bool x11) : memory(LiveMemory::create()), x11(x11) {}

    // Owner's thread only. Cancels pending restores, then saves the departed visit's frame
    // and state, then moves the destination's window and schedules the restore of its state.
    void apply(const VisitTransition& transition);

    const std::shared_ptr<LiveMemory> memory;
    const bool x11;
    // The frame each departed visit's window had when it was left (X11 mode only); the
    // owner drops the entries of visits that left the history.
    std::map<int64_t, VeltoFrame> frames;
    // The visits whose departure was captured while their window had a process id: the
    // only ones that can hold a state that a later departure captures nothing for. The
    // owner drops the entries of visits that left the history, and all of them with the
    // stored states.
    std::set<int64_t> capturedOnDeparture;

private:
    bool departureMayStore(const Visit& visit);
};

// The context of one restore, handed to the desktop layer as the request's context.
struct FocusCheck {
    std::function<bool()> active;  // the restore is still current
    Visit visit;
};

// Capture functions for the visit memory (visit worker only).
std::optional<LiveState> captureWindow(const Window& window);
std::optional<LiveState> captureDeparture(const Visit& visit);

// The context restoreState hands to the desktop layer: current while `valid` answers true
// and, in X11 mode, the visit's window has the focus as velto_observe last read it
// (`valid` is asked first).
FocusCheck focusCheck(std::function<bool()> valid, const Visit& visit, bool x11);

// Puts `state` back into the window of `visit` while `valid` (and, in X11 mode, the
// window's focus) holds: all of a departure capture, only the tab of a sampled state.
// Visit worker only.
void restoreState(const LiveState& state, VisitStateKind kind, const std::function<bool()>& valid, const Visit& visit,
                  bool x11);

// The request's callbacks; `context` is the restore's FocusCheck.
bool isActive(void* context);
// Asks the shell extension, with a tab request line, to select tab number `tab`; false
// when the restore is no longer current or the line could not be written.
bool requestTab(void* context, int32_t tab);

}  // namespace velto
