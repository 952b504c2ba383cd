#include "app/shell_loop.h"

#include <algorithm>
#include <chrono>

#include "core/history_limits.h"
#include "core/labels.h"
#include "core/monotonic_clock.h"
#include "core/visit_transition.h"
#include "crash/crash_reports.h"
#include "desktop/velto_desktop.h"

namespace velto::Shell {

Loop::Loop() : history_(HistoryLimits::capacity) {}

std::optional<Snapshot> Loop::handle(const Command& command) {
    transition_.reset();
    activate_.reset();
    applySettings(command);

    bool replies = true;
    switch (command.action) {
    case Action::focus:
        focus(command);
        break;
    case Action::closed:
        if (command.id) {
            if (focused_ && focused_->id() == *command.id) focused_.reset();
            history_.close(*command.id, restore_);
        }
        break;
    case Action::back:
    case Action::forward:
        if (!blocked_) {
            auto direction = command.action == Action::back ? Direction::back : Direction::forward;
            if (auto visit = history_.destination(direction))
                navigate(history_.request(visit->sequence(), MonotonicClock::now()));
        }
        break;
    case Action::select:
        if (!blocked_ && command.sequence) navigate(history_.request(*command.sequence, MonotonicClock::now()));
        break;
    case Action::clear:
        history_.clear();
        forgetStates();
        break;
    case Action::reports: {
        std::string directory = CrashReports::directory().string();
        velto_open_reports(directory.c_str());
        replies = false;
        break;
    }
    case Action::tick:
        replies = tick(command);
        break;
    }
    if (!replies) return std::nullopt;
    return reply(command);
}

void Loop::applySettings(const Command& command) {
    if (command.excluded && *command.excluded != excluded_) {
        history_.exclude(*command.excluded);
        restoration_.memory->interrupt();
        focused_.reset();
        excluded_ = *command.excluded;
    }
    bool blocked = command.blocked.value_or(false);
    if (blocked != blocked_) {
        focused_.reset();
        history_.interrupt();
        restoration_.memory->interrupt();
        blocked_ = blocked;
    }
    if (command.restore && *command.restore != restore_) {
        history_.forgetTabs();
        forgetStates();
        restore_ = *command.restore;
    }
}

void Loop::focus(const Command& command) {
    std::optional<Window> window = command.window;
    if (window && (blocked_ || excluded_.contains(window->app().id()))) window.reset();
    WindowHistory before = history_;
    history_.observe(window, std::chrono::system_clock::now(), MonotonicClock::now());
    if (restore_) {
        transition_ = VisitTransition::make(before, history_);
        if (transition_) restoration_.apply(*transition_);
        if (window) track(*window);
    }
    focused_ = window;
    // No window has the focus: nothing scheduled for the last one may go on. A window
    // dropped by the filter above is still focused, so its restore is left alone.
    if (!command.window) restoration_.memory->cancel();
}

void Loop::navigate(std::optional<uint64_t> window) {
    if (!window) return;
    activate_ = window;
    restoration_.memory->cancel();
}

bool Loop::tick(const Command& command) {
    if (!restore_ || blocked_ || !focused_ || command.id != focused_->id()) return false;
    return track(*focused_);
}

// Applies the last tab sample of the focused window and starts the next one.
bool Loop::track(const Window& window) {
    return restoration_.memory->track(window, history_, [window] { return captureWindow(window); });
}

void Loop::forgetStates() {
    restoration_.memory->clear();
    restoration_.frames.clear();
}

Snapshot Loop::reply(const Command& command) {
    restoration_.memory->trim(history_);
    std::erase_if(restoration_.frames, [&](const auto& entry) {
        const auto& visits = history_.visits();
        return std::none_of(visits.begin(), visits.end(), [&](const Visit& v) { return v.sequence() == entry.first; });
    });

    Snapshot snapshot;
    snapshot.generation = command.generation.value_or(0);
    snapshot.cursor = history_.selected();
    if (!blocked_) {
        for (const Visit& visit : history_.menu())
            snapshot.rows.push_back(Row{visit.sequence(), visit.window(), Labels::time(visit.time())});
        snapshot.back = history_.destination(Direction::back).has_value();
        snapshot.forward = history_.destination(Direction::forward).has_value();
    }
    snapshot.activate = activate_;
    if (transition_ && transition_->departed()) {
        snapshot.departed = transition_->departed()->sequence();
        snapshot.previousWindow = transition_->departed()->window().id();
    }
    if (transition_ && transition_->destination()) snapshot.destination = transition_->destination()->sequence();
    for (const Visit& visit : history_.visits()) snapshot.live.push_back(visit.sequence());
    return snapshot;
}

}  // namespace velto::Shell
