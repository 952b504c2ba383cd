#include "core/window_history.h"

namespace velto {

// Applies one tab sample of the focused window. A switch to another tab becomes a visit
// of its own, the visits of closed tabs leave, and right after an arrival at a visit with
// a tab, reports of other tabs wait until that tab shows up, is closed or time runs out.
bool WindowHistory::observeTab(const Window& window, std::int64_t sequence, std::optional<std::int64_t> matching,
                               const std::set<std::int64_t>& closed, TimePoint at, double now) {
    // A report taken before the focus or the navigation moved on is stale.
    if (target_ || current_ != sequence) return false;
    const Visit* sampled = find(sequence);
    if (!sampled || sampled->window().id() != window.id()) return false;
    const auto currentTab = sampled->tab();

    if (restoringTab_ && matching != restoringTab_ && !closed.contains(*restoringTab_) && deadline_ > now) {
        return false;
    }
    restoringTab_.reset();

    const auto count = visits_.size();
    if (!closed.empty()) {
        std::erase_if(visits_, [&](const Visit& visit) { return visit.tab_ && closed.contains(*visit.tab_); });
    }

    if (currentTab && matching != currentTab) {
        const Visit* earlier = nullptr;
        if (matching && closed.contains(*currentTab)) {
            // The current tab was closed and the window shows an earlier one: go back to the
            // visit next to it that carries that tab instead of adding a visit.
            for (auto direction : {Direction::back, Direction::forward}) {
                const Visit* near = neighbour(*current_, direction);
                if (near && near->tab_ == matching) {
                    earlier = near;
                    break;
                }
            }
        }
        if (earlier) {
            current_ = earlier->sequence();
        } else {
            record(window, at);
        }
    }

    bool changed = false;
    // Missing only when the recognised tab is the current one and it was reported closed;
    // the removals still count as a change.
    if (Visit* visit = find(*current_)) {
        const std::int64_t tab = matching ? *matching : visit->sequence_;
        changed = !(visit->window_ == window) || visit->tab_ != tab;
        visit->window_ = window;
        visit->tab_ = tab;
    }

    if (!closed.empty()) collapse(false, false);
    return visits_.size() != count || current_ != sequence || changed;
}

}  // namespace velto
