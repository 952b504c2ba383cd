#pragma once
// Tab tracking of VisitMemory: the main thread's share (track, beginSample, finishSample)
// and the sample job on the worker. Included by visit_memory.h; not used on its own.
//
// Sampling cycle, under the lock: idle (not sampling, no report) -> sampling (a sample
// job is queued or running) -> waiting (its report waits for the next track call) ->
// idle. No sample starts while one is queued or running or while a report waits.

#include "core/visit_memory.h"

namespace velto {

template <std::copyable VisitState>
bool VisitMemory<VisitState>::track(const Window& window, WindowHistory& history,
                                    Capture capture) requires TabSnapshot<VisitState> {
    requireFunction(capture, "track: empty capture function");
    // While a navigation is pending, or the window is not the current visit's, a waiting
    // report stays where it is.
    if (history.target()) {
        return false;
    }
    std::optional<Visit> current = history.currentVisit();
    if (!current || current->window().id() != window.id()) {
        return false;
    }
    double now = MonotonicClock::now();
    std::optional<TabReport> report = withLock([&] { return std::exchange(report_, std::nullopt); });

    bool changed = false;
    if (report && report->sequence == current->sequence()) {
        changed = history.observeTab(report->window, report->sequence, report->matching, report->closed,
                                     std::chrono::system_clock::now(), MonotonicClock::now());
        // The capture is committed under the visit that is current now: a tab switch may
        // have made a new visit of it.
        if (report->captured) {
            if (std::optional<Visit> after = history.currentVisit()) {
                if (changed) {
                    mayStore(after->sequence());
                }
                perform(
                    [changed, sequence = after->sequence()](VisitMemory& memory) {
                        std::optional<VisitState> candidate = std::exchange(memory.candidate_, std::nullopt);
                        if (!changed) {
                            return;
                        }
                        if (candidate) {
                            memory.states_.insert_or_assign(sequence,
                                                            Stored{std::move(*candidate), VisitStateKind::sampled});
                        } else {
                            memory.states_.erase(sequence);
                        }
                    },
                    VeltoActivity::snapshotCleanup);
            }
        }
    }

    std::optional<Visit> sampled = history.currentVisit();
    if (!sampled) {
        return changed;
    }
    std::optional<int64_t> token = withLock([&] { return beginSample(now, window); });
    if (!token) {
        return changed;
    }
    Sample sample{*token, *sampled, window, std::move(capture), {}, now};
    for (const Visit& visit : history.visits()) {
        if (visit.window().id() == window.id() && visit.tab()) {
            sample.visits.push_back(visit);
        }
    }
    sampleSinceCancel_ = true;
    perform([sample = std::move(sample)](VisitMemory& memory) { memory.runSample(sample); },
            VeltoActivity::tabTracking);
    return changed;
}

// Called with the lock held; the sample's revision token, or nothing when no sample is due.
template <std::copyable VisitState>
std::optional<int64_t> VisitMemory<VisitState>::beginSample(double now, const Window& window) {
    if (sampling_ || report_) {
        return std::nullopt;
    }
    // A window with any other field (a new title included) is sampled at once.
    if (lastSample_ == window) {
        if (now < nextSample_) {
            return std::nullopt;
        }
    } else {
        misses_ = 0;
    }
    sampling_ = true;
    lastSample_ = window;
    nextSample_ = now + HistoryLimits::tabInterval;
    return revision_;
}

// Called with the lock held, with the time at which track() started the sample.
template <std::copyable VisitState>
void VisitMemory<VisitState>::finishSample(double now, int64_t token, std::optional<TabReport> report) {
    if (revision_ != token) {
        return;
    }
    sampling_ = false;
    bool found = report.has_value();
    report_ = std::move(report);
    if (found) {
        misses_ = 0;
    } else if (++misses_ >= missLimit) {
        nextSample_ = now + missBackoff;
    }
}

template <std::copyable VisitState>
void VisitMemory<VisitState>::runSample(const Sample& sample) requires TabSnapshot<VisitState> {
    if (!withLock([&] { return revision_ == sample.token; })) {
        return;  // the cancel() that made it stale already reset the sampling state
    }
    const Visit& current = sample.current;
    const std::string& title = sample.window.title();

    // The user is back at the visit: its departure capture no longer tells what the user
    // leaves there, since a tab switch may leave it next without a capture.
    const VisitState* existing = nullptr;
    if (auto entry = states_.find(current.sequence()); entry != states_.end()) {
        entry->second.kind = VisitStateKind::sampled;
        existing = &entry->second.state;
    }

    // A stored state that still shows the selected tab under an unchanged title is
    // reused instead of capturing again.
    std::optional<VisitState> snapshot;
    bool reused = false;
    if (current.tab() && title == current.window().title() && existing && existing->isSelected()) {
        snapshot = *existing;
        reused = true;
    } else {
        snapshot = sample.capture();
    }

    // Nothing with a single tab: the latest tab visit of this title may still show the
    // selected tab.
    if (!snapshot || !snapshot->hasTab()) {
        auto last = std::find_if(sample.visits.rbegin(), sample.visits.rend(),
                                 [&](const Visit& visit) { return visit.window().title() == title; });
        if (last != sample.visits.rend()) {
            const VisitState* fallback = stored(last->sequence());
            if (fallback && fallback->isSelected()) {
                snapshot = *fallback;
            }
        }
    }

    std::optional<TabReport> result;
    if (snapshot && snapshot->hasTab()) {
        std::optional<int64_t> matching = reused ? current.tab() : std::nullopt;
        std::set<int64_t> closed;
        bool captured = !reused;
        if (captured) {
            checkClosuresUntil_ = sample.now + closureCheckSpan;
        }
        if (checkClosuresUntil_ >= sample.now || sample.now >= nextSweep_) {
            nextSweep_ = sample.now + sweepInterval;
            // Only the first visit of each tab identity is asked; a later match wins.
            std::set<int64_t> seen;
            for (const Visit& visit : sample.visits) {
                int64_t tab = *visit.tab();
                if (!seen.insert(tab).second) {
                    continue;
                }
                const VisitState* state = stored(visit.sequence());
                if (!state) {
                    continue;
                }
                if (snapshot->sameTab(*state)) {
                    matching = tab;
                } else if (!state->isOpen()) {
                    closed.insert(tab);
                }
            }
        }
        candidate_ = reused ? std::nullopt : std::move(snapshot);
        result = TabReport{current.sequence(), sample.window, matching, std::move(closed), captured};
    }
    withLock([&] { finishSample(sample.now, sample.token, std::move(result)); });
}

}  // namespace velto
