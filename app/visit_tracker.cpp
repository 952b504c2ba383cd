#include "app/visit_tracker.h"

#include <algorithm>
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
    observation.changed = history_.observe(window, std::chrono::system_clock::now(), MonotonicClock::now());
    if (before) {
        observation.transition = VisitTransition::make(*before, history_);
        if (observation.transition) {
            restoration_.apply(*observation.transition);
            cancelled();
        }
    }
    return observation;
}

bool VisitTracker::track(const Window& window) {
    // A window without a process id captures nothing: a sample of it finds a tab only in
    // a state stored for a visit of its id that carries a tab, and its misses hold back
    // only its own next samples, which would find nothing either. Without such a visit
    // (there is none while nothing was handed over since the tabs were last forgotten), and
    // with nothing handed over since the last cancel (so no sample under way and no report
    // waiting that this call would take), the memory would only queue samples that end in
    // nothing: the worker is not woken for them.
    auto carriesTab = [&](const Visit& visit) { return visit.tab() && visit.window().id() == window.id(); };
    if (!LiveState::capturable(window) && !trackedSinceCancel_ &&
        (!trackedSinceTabsForgotten_ || std::ranges::none_of(history_.visits(), carriesTab)))
        return false;
    trackedSinceCancel_ = true;
    trackedSinceTabsForgotten_ = true;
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
    cancelled();
}

void VisitTracker::exclude(const std::set<std::string>& applications) {
    history_.exclude(applications);
    restoration_.memory->interrupt();
    cancelled();
}

void VisitTracker::cancel() {
    restoration_.memory->cancel();
    cancelled();
}

void VisitTracker::clear() {
    history_.clear();  // its tabs too
    forgetStates();
    trackedSinceTabsForgotten_ = false;
}

void VisitTracker::forgetTabs() {
    history_.forgetTabs();
    forgetStates();
    trackedSinceTabsForgotten_ = false;
}

void VisitTracker::forgetStates() {
    restoration_.memory->clear();
    cancelled();
    restoration_.frames.clear();
    restoration_.capturedOnDeparture.clear();
}

void VisitTracker::prune() {
    // States are stored only by departures captured from windows with a process id, whose
    // visits are pruned below after this trim, and by tab samples.
    if (trackedSinceTabsForgotten_ || !restoration_.capturedOnDeparture.empty()) restoration_.memory->trim(history_);
    // The history keeps its visits in ascending sequence.
    auto gone = [&](int64_t sequence) {
        return !std::ranges::binary_search(history_.visits(), sequence, {}, &Visit::sequence);
    };
    std::erase_if(restoration_.frames, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(restoration_.capturedOnDeparture, gone);
}

}  // namespace velto
