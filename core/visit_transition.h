#pragma once

#include <optional>
#include <utility>

#include "core/visit.h"
#include "core/window_history.h"

namespace velto {

// What one focus observation changed about the current visit: the visit that was left
// and the visit a navigation arrived at. Window state is saved for the first and
// restored for the second.
class VisitTransition {
public:
    VisitTransition(std::optional<Visit> departed, std::optional<Visit> destination)
        : departed_(std::move(departed)), destination_(std::move(destination)) {}

    // `before` is a copy of the history taken just before observe(), `after` the history
    // right after it. None when the current visit did not change, a navigation is still
    // pending or there is no current visit afterwards.
    static std::optional<VisitTransition> make(const WindowHistory& before, const WindowHistory& after);

    // Absent when tracking was interrupted since the last observed window, or when there
    // was no current visit before.
    const std::optional<Visit>& departed() const { return departed_; }
    // Present only when the new current visit was the pending navigation target.
    const std::optional<Visit>& destination() const { return destination_; }

private:
    std::optional<Visit> departed_;
    std::optional<Visit> destination_;
};

}  // namespace velto
