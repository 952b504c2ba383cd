#include "core/window_history.h"

#include <algorithm>

#include "core/history_limits.h"

namespace velto {

WindowHistory::WindowHistory(std::int64_t capacity) : capacity_(std::max<std::int64_t>(capacity, 1)) {}

Visit* WindowHistory::find(std::int64_t sequence) {
    auto found =
        std::find_if(visits_.begin(), visits_.end(), [&](const Visit& visit) { return visit.sequence() == sequence; });
    return found == visits_.end() ? nullptr : &*found;
}

const Visit* WindowHistory::find(std::int64_t sequence) const {
    return const_cast<WindowHistory*>(this)->find(sequence);
}

// By sequence comparison, so it also answers for a sequence that names a removed visit.
const Visit* WindowHistory::neighbour(std::int64_t sequence, Direction direction) const {
    if (direction == Direction::back) {
        auto found = std::find_if(visits_.rbegin(), visits_.rend(),
                                  [&](const Visit& visit) { return visit.sequence() < sequence; });
        return found == visits_.rend() ? nullptr : &*found;
    }
    auto found =
        std::find_if(visits_.begin(), visits_.end(), [&](const Visit& visit) { return visit.sequence() > sequence; });
    return found == visits_.end() ? nullptr : &*found;
}

std::optional<std::int64_t> WindowHistory::selected() const { return target_ ? target_ : current_; }

std::optional<Visit> WindowHistory::currentVisit() const {
    const Visit* visit = current_ ? find(*current_) : nullptr;
    if (!visit) return std::nullopt;
    return *visit;
}

// Starts from the pending target, so repeated steps add up before the focus arrives: with visits
// 1, 2, 3, current 3 and target 2, going back gives 1.
std::optional<Visit> WindowHistory::destination(Direction direction) const {
    auto from = selected();
    const Visit* visit = from ? neighbour(*from, direction) : nullptr;
    if (!visit) return std::nullopt;
    return *visit;
}

bool WindowHistory::hasDestination(Direction direction) const {
    auto from = selected();
    return from && neighbour(*from, direction);
}

std::span<const Visit> WindowHistory::menu() const {
    auto from = selected();
    if (!from) return {};
    auto count = static_cast<std::int64_t>(visits_.size());
    auto position =
        std::find_if(visits_.begin(), visits_.end(), [&](const Visit& visit) { return visit.sequence() >= *from; }) -
        visits_.begin();
    // Up to menuRowsBeforeSelected visits before the selected one; near the end the window
    // is pulled back so that the menu stays full.
    auto start = std::max<std::int64_t>(
        0, std::min(position - HistoryLimits::menuRowsBeforeSelected, count - HistoryLimits::menuRows));
    auto end = std::min(count, start + HistoryLimits::menuRows);
    return std::span(visits_).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// current_ stays as it is until observe() sees the requested window focused.
std::optional<std::uint64_t> WindowHistory::request(std::int64_t sequence, double now) {
    const Visit* visit = find(sequence);
    if (!visit) return std::nullopt;
    target_ = sequence;
    deadline_ = now + HistoryLimits::activationTimeout;
    return visit->window().id();
}

void WindowHistory::interrupt() {
    target_.reset();
    restoringTab_.reset();
    interrupted_ = true;
}

void WindowHistory::exclude(const std::set<std::string>& applications) {
    interrupt();
    auto removed =
        std::erase_if(visits_, [&](const Visit& visit) { return applications.contains(visit.window().app().id()); });
    // Removing what lay between two visits of an equal window makes them adjacent: A, X, A without
    // X merges to one A.
    if (removed > 0) collapse(false, true);
}

void WindowHistory::record(const Window& window, TimePoint at) {
    restoringTab_.reset();
    if (current_) {
        // A new visit replaces everything ahead of the current one: with visits 1, 2, 3 and
        // current 1, visits 2 and 3 go and the new one becomes 4. The comparison also works when
        // current_ names a removed visit.
        std::erase_if(visits_, [&](const Visit& visit) { return visit.sequence() > *current_; });
    }
    auto count = static_cast<std::int64_t>(visits_.size());
    serial_ += 1;
    visits_.emplace_back(serial_, window, at);
    current_ = serial_;
    // count was taken before the append, so at capacity the oldest visit goes and the new one
    // stays, even with a capacity of 1.
    if (count >= capacity_) visits_.erase(visits_.begin());
}

bool WindowHistory::observe(const std::optional<Window>& window, TimePoint at, double now) {
    const bool wasPending = target_.has_value();
    if (target_) {
        const Visit* wanted = find(*target_);
        if (window && wanted && wanted->window().id() == window->id()) {
            // Arrival is judged by window id alone, so a changed title does not prevent it.
            current_ = target_;
            restoringTab_ = wanted->tab();
            deadline_ = now + HistoryLimits::activationTimeout;
            target_.reset();
        } else if (deadline_ > now) {
            return false;  // other focus changes are expected while the switch is under way
        } else {
            // The deadline has passed, so the target is given up. With a focused window the code
            // goes on as for an ordinary focus change; without one, the ended navigation is the
            // change to report.
            target_.reset();
            if (!window) return true;
        }
    } else if (!window) {
        return false;
    }

    // Reached only with a focused window and no navigation pending, so losing the focus does not
    // end an interruption.
    interrupted_ = false;
    Visit* visit = current_ ? find(*current_) : nullptr;
    if (visit && visit->window().id() == window->id()) {
        if (wasPending) return true;
        // Tab sampling owns the window of a visit with a tab.
        if (visit->tab_ || visit->window_ == *window) return false;
        // A new title or other detail updates the visit in place instead of adding one.
        visit->window_ = *window;
        return true;
    }
    if (current_ && !visit) {
        // The current visit was removed: focusing the window next to it moves there.
        for (auto direction : {Direction::back, Direction::forward}) {
            // The earlier neighbour is tried first and wins when both show this window.
            const Visit* near = neighbour(*current_, direction);
            if (near && near->window().id() == window->id()) {
                current_ = near->sequence();
                return true;
            }
        }
    }
    record(*window, at);
    return true;
}

void WindowHistory::collapse(bool ignoringTabs, bool includingWindows) {
    // Runs from the end so that an erase leaves the lower positions valid, and a survivor is
    // compared again with the visit before it.
    for (auto i = visits_.size(); i-- > 1;) {
        const Visit& earlier = visits_[i - 1];
        const Visit& later = visits_[i];
        bool sameTab = earlier.tab_ && later.tab_ && earlier.window_.id() == later.window_.id() &&
                       (ignoringTabs || earlier.tab_ == later.tab_);
        bool sameWindow = includingWindows && !earlier.tab_ && !later.tab_ && earlier.window_ == later.window_;
        if (!sameTab && !sameWindow) continue;
        // The visit `current` names always stays; when it names neither, the earlier one stays
        // if `current` lies between them, else the later one.
        bool dropLater = current_ && earlier.sequence_ <= *current_ && *current_ < later.sequence_;
        // For visits 4 and 7, a current of 4 or 5 drops 7, while a current of 7 or 9 drops 4.
        auto drop = dropLater ? i : i - 1;
        if (target_ == visits_[drop].sequence_) target_.reset();
        visits_.erase(visits_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
}

void WindowHistory::forgetTabs() {
    restoringTab_.reset();
    // Must come before the tabs are reset, since the merge recognises its candidates by their
    // tabs.
    collapse(true, false);
    for (auto& visit : visits_) visit.tab_.reset();
}

void WindowHistory::close(std::uint64_t id, bool keepRevisits) {
    auto ofWindow = [&](const Visit& visit) { return visit.window().id() == id; };
    if (std::none_of(visits_.begin(), visits_.end(), ofWindow)) return;
    if (target_) {
        const Visit* wanted = find(*target_);
        if (wanted && ofWindow(*wanted)) target_.reset();
    }
    // current_ is not adjusted here and may now name a removed visit; observe() resolves that.
    std::erase_if(visits_, ofWindow);
    if (keepRevisits) return;
    // Revisits that became neighbours merge into the latest of them; current and target
    // follow the survivor.
    for (auto i = visits_.size(); i-- > 1;) {
        const Visit& earlier = visits_[i - 1];
        if (!(earlier.window_ == visits_[i].window_)) continue;
        // With A as 1, B as 2 and A as 3, closing B keeps 3, and a current of 1 becomes 3.
        if (current_ == earlier.sequence_) current_ = visits_[i].sequence_;
        if (target_ == earlier.sequence_) target_ = visits_[i].sequence_;
        visits_.erase(visits_.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
}

void WindowHistory::clear() {
    target_.reset();
    // With current_ unset, the comparison below matches no visit and the list is emptied.
    if (interrupted_) current_.reset();
    std::erase_if(visits_, [&](const Visit& visit) { return visit.sequence() != current_; });
    forgetTabs();
}

}  // namespace velto
