#include "core/visit_transition.h"

namespace velto {

std::optional<VisitTransition> VisitTransition::make(const WindowHistory& before, const WindowHistory& after) {
    if (after.current_ == before.current_ || after.target_) return std::nullopt;
    auto arrived = after.currentVisit();
    if (!arrived) return std::nullopt;
    auto departed = before.interrupted_ ? std::nullopt : before.currentVisit();
    bool requested = before.target_ && before.target_ == after.current_;
    return VisitTransition(std::move(departed), requested ? std::move(arrived) : std::nullopt);
}

}  // namespace velto
