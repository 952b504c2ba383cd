#pragma once

#include <cstdint>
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

    // What make() needs of the history just before observe(): taken in place of a copy
    // of the whole history, which every focus observation would otherwise pay for.
    class Before {
    public:
        Before(const WindowHistory& history);  // implicit: a history copy still serves

    private:
        friend class VisitTransition;
        std::optional<std::int64_t> current_;
        std::optional<std::int64_t> target_;
        std::optional<Visit> departed_;  // the current visit, unless tracking was interrupted
    };

    // `before` is taken from the history just before observe(), `after` is the history
    // right after it. None when the current visit did not change, a navigation is still
    // pending or there is no current visit afterwards.
    static std::optional<VisitTransition> make(const Before& before, const WindowHistory& after);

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
