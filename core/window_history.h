#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/visit.h"
#include "core/window.h"

namespace velto {

class VisitTransition;

// The navigation model: the ordered, bounded list of visits, the current visit and an
// optional pending navigation target. Visits are always named by sequence, never by
// position; `current` may name a visit that was just removed (it "dangles") until the
// next focus observation resolves it. All time stamps come from the caller: `at` is the
// wall clock stored as a visit's time, `now` is monotonic seconds driving the deadlines.
class WindowHistory {
public:
    // A capacity below 1 keeps one visit.
    explicit WindowHistory(std::int64_t capacity);

    // The visits, oldest first.
    const std::vector<Visit>& visits() const { return visits_; }
    std::optional<std::int64_t> current() const { return current_; }
    std::optional<std::int64_t> target() const { return target_; }

    // The pending target when set, else the current sequence.
    std::optional<std::int64_t> selected() const;
    // The visit that `current` names; none when it is unset or dangles.
    std::optional<Visit> currentVisit() const;
    // The nearest visit before or after `selected`, compared by sequence.
    std::optional<Visit> destination(Direction direction) const;
    // Whether destination() finds a visit, without copying it.
    bool hasDestination(Direction direction) const;
    // At most HistoryLimits::menuRows consecutive visits around `selected`, oldest first;
    // valid until the history next changes.
    std::span<const Visit> menu() const;

    // Starts a navigation to the visit with this sequence and returns the id of the window
    // to activate; none (and no change) when no visit bears that sequence.
    std::optional<std::uint64_t> request(std::int64_t sequence, double now);
    // Drops a pending target and the restoring-tab wait and marks the history interrupted.
    void interrupt();
    // As interrupt(), then removes the visits of these application identities (as
    // Window::app() gives them) and merges the duplicates that became adjacent.
    void exclude(const std::set<std::string>& applications);
    // Records one focus observation (none: no window has the focus). True when it changed
    // the history or ended a pending navigation.
    bool observe(const std::optional<Window>& window, TimePoint at, double now);
    // Applies one tab sample of the current window: `sequence` is the visit that was current
    // when it was taken, `matching` the tab identity recognised for the selected tab,
    // `closed` the tab identities found closed.
    bool observeTab(const Window& window, std::int64_t sequence, std::optional<std::int64_t> matching,
                    const std::set<std::int64_t>& closed, TimePoint at, double now);
    // Merges adjacent visits of one window that differ only by tab, then forgets every tab.
    void forgetTabs();
    // Removes the visits of that window; unless keepRevisits, merges adjacent visits of
    // equal windows into the latest of them.
    void close(std::uint64_t id, bool keepRevisits);
    // Keeps only the current visit (none when interrupted). Numbering continues.
    void clear();

private:
    friend class VisitTransition;

    void record(const Window& window, TimePoint at);
    void collapse(bool ignoringTabs, bool includingWindows);
    Visit* find(std::int64_t sequence);
    const Visit* find(std::int64_t sequence) const;
    const Visit* neighbour(std::int64_t sequence, Direction direction) const;

    std::vector<Visit> visits_;
    std::optional<std::int64_t> current_;
    std::optional<std::int64_t> target_;
    double deadline_ = 0;
    std::int64_t serial_ = 0;
    std::optional<std::int64_t> restoringTab_;
    bool interrupted_ = false;
    std::int64_t capacity_;
};

}  // namespace velto
