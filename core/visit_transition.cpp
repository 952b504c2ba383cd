/*
 * Compares a snapshot from before a focus observation with the history after it, yielding the
 * visit left and, if it was requested, the visit reached.
 */
#include "core/visit_transition.h"

namespace velto {

// The departed visit is copied because observe() may remove it from the history.
VisitTransition::Before::Before(const WindowHistory& history)
    : current_(history.current_),
      target_(history.target_),
      departed_(history.interrupted_ ? std::nullopt : history.currentVisit()) {}

std::optional<VisitTransition> VisitTransition::make(const Before& before, const WindowHistory& after) {
    if (after.current_ == before.current_ || after.target_) return std::nullopt;
    auto arrived = after.currentVisit();
    if (!arrived) return std::nullopt;
    bool requested = before.target_ && before.target_ == after.current_;
    return VisitTransition(before.departed_, requested ? std::move(arrived) : std::nullopt);
}

}  // namespace velto
