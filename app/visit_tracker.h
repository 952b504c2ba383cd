#pragma once
// The history and the window-state glue that follows it, as both modes drive them: the
// shell loop and the GTK-mode controller decide when; this decides what each step does
// to the history, the stored window states and the saved frames.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/window_restoration.h"
#include "core/visit_transition.h"
#include "core/window.h"
#include "core/window_history.h"

namespace velto {

class VisitTracker {
public:
    // `x11` as for WindowRestoration: true in GTK mode. The history holds
    // HistoryLimits::capacity visits.
    explicit VisitTracker(bool x11);

    const WindowHistory& history() const { return history_; }
    const WindowRestoration& restoration() const { return restoration_; }

    // What one focus observation did.
    struct Observation {
        bool changed = false;                       // the history changed or a navigation ended
        std::optional<VisitTransition> transition;  // only when restoring; already applied
    };

    // Records the focus observation; when `restore`, hands the transition it made, if any,
    // to the window-state glue.
    Observation observe(const std::optional<Window>& window, bool restore);
    // Applies the last tab sample of the focused window and starts the next one (through
    // captureWindow). True when a tab report changed the history.
    bool track(const Window& window);
    // Starts a navigation: the id of the window to activate, pending restores cancelled;
    // nothing (and no change) when no visit has this sequence.
    std::optional<uint64_t> request(int64_t sequence);
    // The history's part of request(): the target set, nothing cancelled yet, for a caller
    // that marks the navigation before the cancel runs.
    std::optional<uint64_t> setTarget(int64_t sequence);
    // Removes the visits of the window (see WindowHistory::close).
    void close(uint64_t window, bool keepRevisits);
    // The history interrupted, and departure captures queued so far never stored.
    void interrupt();
    // As interrupt(), and the visits of these applications removed.
    void exclude(const std::set<std::string>& applications);
    // No window has the focus: nothing queued for the last one may go on.
    void cancel();
    // The history cleared down to its current visit, every stored state and frame dropped.
    void clear();
    // Restoring was switched: tabs, stored states and frames all go.
    void forgetTabs();
    // Every stored state and saved frame dropped; the history stays.
    void forgetStates();
    // After a change that can remove visits: the stored states and the frames of visits no
    // longer in the history are dropped.
    void prune();

private:
    WindowHistory history_;
    WindowRestoration restoration_;
};

}  // namespace velto
