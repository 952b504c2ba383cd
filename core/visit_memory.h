#pragma once
// The window state kept per visit, and the tab tracking of the focused window.
//
// Every operation is called on the main thread and returns at once; the work that may
// call into the accessibility layer (capture, apply, the TabSnapshot questions) runs as
// jobs on the memory's own serial worker, in submission order. The main thread makes
// queued work stale through two counters instead of taking jobs off the queue: `revision`
// (raised by cancel) is the token of restores and samples, `privacyRevision` (raised by
// interrupt) the token of departure captures.
//
// A cleanup job that cannot change anything is not queued: trim() when no state it would
// drop can be there, cancel() when no sample could have left a candidate since the last
// one. Every promise below still holds; the worker is just not woken for nothing.
//
// Fields marked "lock" below are touched only under `lock_`, on either thread; fields
// marked "worker" only by jobs, without the lock; fields marked "main" only by the
// operations, on the main thread. The lock is never held while a capture,
// an apply, observeTab or a TabSnapshot question runs.
//
// Every stored state carries its kind (VisitStateKind): a departure capture is what the
// user left, until the user is back at its visit; a state stored because a sample saw a
// tab tells only which tab that was. A sample of the current visit turns its departure
// capture into a sampled state: from then on the user can change anything in the window
// and leave through a tab switch, which captures nothing.
//
// The job on the work queue that runs the queued jobs holds the memory
// (shared_from_this), so a memory lives until its last job has run; it is made only
// through create().

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/history_limits.h"
#include "core/monotonic_clock.h"
#include "core/serial_work_queue.h"
#include "core/tab_report.h"
#include "core/tab_snapshot.h"
#include "core/visit.h"
#include "core/visit_state_kind.h"
#include "core/window.h"
#include "core/window_history.h"
#include "crash/velto_crash.h"

namespace velto {

template <std::copyable VisitState>
class VisitMemory : public std::enable_shared_from_this<VisitMemory<VisitState>> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Captures the state of a window on the worker; nothing when nothing can be captured.
    using Capture = std::function<std::optional<VisitState>()>;
    // Whether a restore is still current; may be called from any thread, and answers
    // false once the memory is gone.
    using ValidityTest = std::function<bool()>;
    // Puts a stored state back, as much of it as its kind tells is still the user's; runs
    // on the worker at most once per restore() call.
    using Apply = std::function<void(const VisitState& state, VisitStateKind kind, const ValidityTest& valid)>;

    static constexpr const char* queueLabel = "com.quorvane.Velto.visits";

    static std::shared_ptr<VisitMemory> create() { return std::make_shared<VisitMemory>(Passkey()); }

    explicit VisitMemory(Passkey) : queue_(queueLabel) {}

    VisitMemory(const VisitMemory&) = delete;
    VisitMemory& operator=(const VisitMemory&) = delete;

    // Restores and samples scheduled so far go stale, a waiting tab report is dropped,
    // and the candidate of the last sample is dropped on the worker.
    void cancel() {
        {
            std::lock_guard guard(lock_);
            ++revision_;
            report_.reset();
            sampling_ = false;
            lastSample_.reset();
        }
        // Only a sample job sets the candidate: without one queued since the last drop,
        // the candidate is already absent wherever a later job will look, and waking the
        // worker for nothing is the cost of most calls.
        if (!sampleSinceCancel_) {
            return;
        }
        sampleSinceCancel_ = false;
        perform([](VisitMemory& memory) { memory.candidate_.reset(); }, VeltoActivity::snapshotCleanup);
    }

    // As cancel(), and departure captures scheduled so far are never stored.
    void interrupt() {
        {
            std::lock_guard guard(lock_);
            ++privacyRevision_;
        }
        cancel();
    }

    // As interrupt(), then every stored state is dropped on the worker.
    void clear() {
        interrupt();
        mayHold_.clear();
        perform([](VisitMemory& memory) { memory.states_.clear(); }, VeltoActivity::snapshotCleanup);
    }

    // Drops, on the worker, the states of visits that are not in the history.
    void trim(const WindowHistory& history) {
        // Nothing that may hold a state is to go: the job would drop nothing. Usually the
        // case, since the callers trim after every reply, so it is asked of the visits
        // themselves (in ascending sequence, as the history keeps them) before anything is
        // built.
        const std::vector<Visit>& visits = history.visits();
        if (std::ranges::is_sorted(visits, {}, &Visit::sequence) &&
            std::ranges::includes(visits, mayHold_, {}, &Visit::sequence)) {
            return;
        }
        std::vector<int64_t> keep;
        keep.reserve(visits.size());
        for (const Visit& visit : visits) {
            keep.push_back(visit.sequence());
        }
        std::sort(keep.begin(), keep.end());
        if (std::includes(keep.begin(), keep.end(), mayHold_.begin(), mayHold_.end())) {
            return;
        }
        std::vector<int64_t> kept;
        std::set_intersection(mayHold_.begin(), mayHold_.end(), keep.begin(), keep.end(), std::back_inserter(kept));
        mayHold_ = std::move(kept);
        perform(
            [keep = std::move(keep)](VisitMemory& memory) {
                std::erase_if(memory.states_, [&](const auto& entry) {
                    return !std::binary_search(keep.begin(), keep.end(), entry.first);
                });
            },
            VeltoActivity::snapshotCleanup);
    }

    // Captures and stores the state of the visit the user is leaving.
    void saveDeparture(const Visit& visit, Capture capture) requires TabSnapshot<VisitState> {
        requireFunction(capture, "saveDeparture: empty capture function");
        int64_t token = withLock([&] { return privacyRevision_; });
        mayStore(visit.sequence());
        perform(
            [visit, capture = std::move(capture), token](VisitMemory& memory) {
                if (!memory.withLock([&] { return memory.privacyRevision_ == token; })) {
                    return;
                }
                memory.storeDeparture(visit, capture(), token);
            },
            VeltoActivity::stateCapture);
    }

    // Hands the stored state of the visit the user navigated to to apply, on the worker,
    // while the restore is still current: before its deadline and before the next cancel.
    void restore(const Visit& visit, Apply apply) {
        requireFunction(apply, "restore: empty apply function");
        int64_t token = withLock([&] { return revision_; });
        double deadline = MonotonicClock::now() + HistoryLimits::activationTimeout;
        perform(
            [sequence = visit.sequence(), apply = std::move(apply), token, deadline](VisitMemory& memory) {
                ValidityTest valid = [weak = memory.weak_from_this(), token, deadline] {
                    if (!(MonotonicClock::now() < deadline)) {
                        return false;
                    }
                    std::shared_ptr<VisitMemory> memory = weak.lock();
                    return memory && memory->withLock([&] { return memory->revision_ == token; });
                };
                if (!valid()) {
                    return;
                }
                auto entry = memory.states_.find(sequence);
                if (entry == memory.states_.end()) {
                    return;
                }
                Stored kept = entry->second;
                apply(kept.state, kept.kind, valid);
            },
            VeltoActivity::stateRestoration);
    }

    // Applies the last finished tab sample of this window to the history and starts the
    // next one when it is due. True only when a tab report changed the history.
    bool track(const Window& window, WindowHistory& history, Capture capture) requires TabSnapshot<VisitState>;

    // From now on, queued jobs wait in the inbox without waking an idle worker until
    // wake() is called. For a caller whose answer to the outside goes out after the
    // operation that queued the work: waking the worker is a system call, and it is better
    // paid once the answer is on its way.
    void deferWakes() { deferWakes_ = true; }
    // Hands the jobs that wait to the worker, if it is not running them already.
    void wake() {
        {
            std::lock_guard guard(lock_);
            if (inbox_.empty() || inboxQueued_) {
                return;
            }
            inboxQueued_ = true;
        }
        queue_.submit([memory = this->shared_from_this()] { memory->runInbox(); });
    }

    // Waits until every job queued so far has run (after a wake() when wakes are
    // deferred). For tests: the callers of the memory never wait for its worker.
    void drain() { queue_.drain(); }

private:
    using Job = std::function<void(VisitMemory&)>;
    struct Stored {
        VisitState state;
        VisitStateKind kind;
    };
    struct Pending {
        Job job;
        VeltoActivity activity;
    };

    // What a sample job needs, copied from the history on the main thread.
    struct Sample {
        int64_t token;
        Visit current;
        Window window;
        Capture capture;
        std::vector<Visit> visits;  // the window's visits that carry a tab, oldest first
        double now;                 // when track() started the sample
    };

    // A sample that captured makes every sample of the next half second sweep.
    static constexpr double closureCheckSpan = 0.5;
    static constexpr double sweepInterval = 1.5;
    static constexpr int64_t missLimit = 3;
    static constexpr double missBackoff = 8.0;

    template <class Function>
    static void requireFunction(const Function& function, const char* message) {
        if (!function) {
            throw std::invalid_argument(message);
        }
    }

    template <class Section>
    auto withLock(Section section) {
        std::lock_guard guard(lock_);
        return section();
    }

    // Queues the job, marking the worker's crash-report slot with the activity around it.
    //
    // Jobs wait in the memory's own inbox, and the work queue gets one job that runs the
    // inbox while the inbox has jobs: the operations of one command queue several jobs in
    // a row, and each submission to an idle worker would wake it. The jobs still run one
    // at a time, in the order in which they were queued, after every job queued before.
    void perform(Job job, VeltoActivity activity) {
        bool wake = false;
        {
            std::lock_guard guard(lock_);
            inbox_.push_back(Pending{std::move(job), activity});
            wake = !inboxQueued_ && !deferWakes_;
            inboxQueued_ = inboxQueued_ || wake;
        }
        if (wake) {
            queue_.submit([memory = this->shared_from_this()] { memory->runInbox(); });
        }
    }

    // On the worker: runs the inbox's jobs until it is empty.
    void runInbox() {
        std::vector<Pending> batch;
        for (;;) {
            {
                std::lock_guard guard(lock_);
                if (inbox_.empty()) {
                    inboxQueued_ = false;
                    return;
                }
                batch.swap(inbox_);
            }
            for (Pending& pending : batch) {
                struct Marker {
                    VeltoActivity previous;
                    explicit Marker(VeltoActivity activity) : previous(velto_crash_activity(true, activity)) {}
                    ~Marker() { velto_crash_activity(true, previous); }
                    Marker(const Marker&) = delete;
                    Marker& operator=(const Marker&) = delete;
                } marker(pending.activity);
                pending.job(*this);
            }
            batch.clear();  // the jobs' values are released outside the lock
        }
    }

    // A job queued from now on may store a state under the sequence.
    void mayStore(int64_t sequence) {
        auto at = std::lower_bound(mayHold_.begin(), mayHold_.end(), sequence);
        if (at == mayHold_.end() || *at != sequence) {
            mayHold_.insert(at, sequence);
        }
    }

    void storeDeparture(const Visit& visit, std::optional<VisitState> captured,
                        int64_t token) requires TabSnapshot<VisitState>;
    void runSample(const Sample& sample) requires TabSnapshot<VisitState>;
    std::optional<int64_t> beginSample(double now, const Window& window);
    void finishSample(double now, int64_t token, std::optional<TabReport> report);
    const VisitState* stored(int64_t sequence) const {
        auto entry = states_.find(sequence);
        return entry == states_.end() ? nullptr : &entry->second.state;
    }

    SerialWorkQueue queue_;
    std::mutex lock_;
    int64_t revision_ = 0;                 // lock
    int64_t privacyRevision_ = 0;          // lock
    std::map<int64_t, Stored> states_;     // worker: per visit sequence
    std::optional<VisitState> candidate_;  // worker
    std::optional<TabReport> report_;      // lock
    bool sampling_ = false;                // lock
    std::optional<Window> lastSample_;     // lock
    int64_t misses_ = 0;                   // lock
    double nextSample_ = 0;                // lock
    double nextSweep_ = 0;                 // worker
    double checkClosuresUntil_ = 0;        // worker
    std::vector<Pending> inbox_;           // lock: queued jobs not yet taken by the worker
    bool inboxQueued_ = false;             // lock: a job that runs the inbox is queued or running
    // What the queued jobs can still change, known on the main thread (the only caller)
    // so that jobs that would change nothing are not queued. Sorted sequences under which
    // `states_` may hold a state once every job queued so far has run:
    std::vector<int64_t> mayHold_;  // main
    // Whether a sample job was queued since the last job that drops the candidate.
    bool sampleSinceCancel_ = false;  // main
    bool deferWakes_ = false;         // main: see deferWakes()
};

// The replacement rules of a departure capture. The questions are asked first, without
// the lock; the privacy token is then compared again in the same lock section that
// stores, so that nothing captured before an interrupt() is stored after it returned.
template <std::copyable VisitState>
void VisitMemory<VisitState>::storeDeparture(const Visit& visit, std::optional<VisitState> captured,
                                             int64_t token) requires TabSnapshot<VisitState> {
    auto entry = states_.find(visit.sequence());
    // A visit without a tab, or without a stored state, takes whatever was captured (an
    // absent capture removes the entry). A visit with a tab keeps its state unless the
    // capture shows that same tab.
    bool replace = !visit.tab() || entry == states_.end() || (captured && captured->sameTab(entry->second.state));
    if (!replace) {
        return;
    }
    std::optional<Stored> released;  // destroyed after the lock is let go
    std::lock_guard guard(lock_);
    if (privacyRevision_ != token) {
        return;
    }
    if (entry != states_.end()) {
        released = std::move(entry->second);
        if (captured) {
            entry->second = Stored{std::move(*captured), VisitStateKind::departure};
        } else {
            states_.erase(entry);
        }
    } else if (captured) {
        states_.emplace(visit.sequence(), Stored{std::move(*captured), VisitStateKind::departure});
    }
}

}  // namespace velto

#include "core/visit_memory_tracking.h"
