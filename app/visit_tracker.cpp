#include "app/visit_tracker.h"

#include <chrono>

#include "core/history_limits.h"
#include "core/monotonic_clock.h"

namespace velto {

VisitTracker::VisitTracker(bool x11) : history_(HistoryLimits::capacity), restoration_(x11) {}

VisitTracker::Observation VisitTracker::observe(const std::optional<Window>& window, bool restore) {
    // What the history was before the observation is needed only to derive a transition.
    std::optional<VisitTransition::Before> before;
    if (restore) before.emplace(history_);
    Observation observation;
    // The system time can be shown as a time of day; the monotonic one does not jump when the
    // clock is set.
    observation.changed = history_.observe(window, std::chrono::system_clock::now(), MonotonicClock::now());
    if (before) {
        observation.transition = VisitTransition::make(*before, history_);
        if (observation.transition) restoration_.apply(*observation.transition);
    }
    return observation;
}

bool VisitTracker::track(const Window& window) {
    // The window is copied into the capture function, which runs on the visit worker, where the
    // caller's reference may no longer be valid.
    return restoration_.memory->track(window, history_, [window] { return captureWindow(window); });
}

std::optional<uint64_t> VisitTracker::request(int64_t sequence) {
    std::optional<uint64_t> window = setTarget(sequence);
    if (window) cancel();
    return window;
}

std::optional<uint64_t> VisitTracker::setTarget(int64_t sequence) {
    return history_.request(sequence, MonotonicClock::now());
}

void VisitTracker::close(uint64_t window, bool keepRevisits) { history_.close(window, keepRevisits); }

void VisitTracker::interrupt() {
    history_.interrupt();
    restoration_.memory->interrupt();
}

void VisitTracker::exclude(const std::set<std::string>& applications) {
    history_.exclude(applications);
    restoration_.memory->interrupt();
}

void VisitTracker::cancel() { restoration_.memory->cancel(); }

void VisitTracker::clear() {
    history_.clear();
    forgetStates();
}

void VisitTracker::forgetTabs() {
    history_.forgetTabs();
    forgetStates();
}

void VisitTracker::forgetStates() {
    restoration_.memory->clear();
    restoration_.frames.clear();
}

void VisitTracker::prune() {
    restoration_.memory->trim(history_);
    if (restoration_.frames.empty()) return;  // always so in shell mode
    // Frames are keyed by visit sequence: with frames for 3, 5 and 9 and visits 5 to 8 in the
    // history, only the frame of 5 stays.
    std::set<int64_t> live;
    for (const Visit& visit : history_.visits()) live.insert(visit.sequence());
    std::erase_if(restoration_.frames, [&](const auto& entry) { return !live.contains(entry.first); });
}

}  // namespace velto
