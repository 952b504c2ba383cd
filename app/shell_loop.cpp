/*
 * Applies one shell command at a time to the visit tracker and builds the reply from the history
 * that results. Settings carried by the command take effect first, then its action runs, and the
 * reply is gathered last. The transition and the activation request hand an action's outcome to
 * the reply and last for one command, while the focused window, the filters and the reply's
 * storage stay from one command to the next.
 */
#include "app/shell_loop.h"

#include <algorithm>

#include "core/history_limits.h"
#include "core/labels.h"
#include "crash/crash_reports.h"
#include "desktop/velto_desktop.h"

namespace velto::Shell {

Loop::Loop() = default;

const Snapshot* Loop::handle(Command command) {
    // The reply reads both whatever the action was, so a transition left from an earlier focus
    // would be reported again.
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
            // A later tick must not track a window that is gone; closing another window leaves the
            // focused one in place.
            if (focused_ && focused_->id() == *command.id) focused_.reset();
            tracker_.close(*command.id, restore_);
        }
        break;
    case Action::back:
    case Action::forward:
        // While blocked, the request is dropped but the command still gets its reply.
        if (!blocked_) {
            auto direction = command.action == Action::back ? Direction::back : Direction::forward;
            if (auto visit = tracker_.history().destination(direction)) navigate(visit->sequence());
        }
        break;
    case Action::select:
        if (!blocked_ && command.sequence) navigate(*command.sequence);
        break;
    case Action::clear:
        tracker_.clear();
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
    if (!replies) return nullptr;
    return &reply(command);
}

void Loop::applySettings(const Command& command) {
    // A missing or equal set changes nothing, so the focused window is kept.
    if (command.excluded && *command.excluded != excluded_) {
        tracker_.exclude(*command.excluded);
        focused_.reset();
        excluded_ = *command.excluded;
    }
    // Unlike the other two settings, a missing value counts as false here: a command without it
    // lifts an earlier block.
    bool blocked = command.blocked.value_or(false);
    if (blocked != blocked_) {
        focused_.reset();
        tracker_.interrupt();
        blocked_ = blocked;
    }
    if (command.restore && *command.restore != restore_) {
        tracker_.forgetTabs();
        restore_ = *command.restore;
    }
}

void Loop::focus(Command& command) {
    // No window has the focus: nothing scheduled for the last one may go on. A window
    // dropped by the filter below is still focused, so its restore is left alone.
    const bool noWindow = !command.window;
    std::optional<Window> window = std::move(command.window);
    if (window && (blocked_ || excluded_.contains(window->app().id()))) window.reset();
    transition_ = tracker_.observe(window, restore_).transition;
    if (restore_ && window) tracker_.track(*window);
    // Moved only now, since the tracker calls above still read it. A filtered window leaves this
    // empty, so ticks do nothing until another focus.
    focused_ = std::move(window);
    if (noWindow) tracker_.cancel();
}

void Loop::navigate(int64_t sequence) { activate_ = tracker_.request(sequence); }

bool Loop::tick(const Command& command) {
    // A tick without an id stops here too, as an empty optional differs from every id.
    if (!restore_ || blocked_ || !focused_ || command.id != focused_->id()) return false;
    return tracker_.track(*focused_);
}

const Snapshot& Loop::reply(const Command& command) {
    // Done before anything is read, so that cursor, rows and live list describe the same history.
    tracker_.prune();
    const WindowHistory& history = tracker_.history();

    // Every field starts from its default; only the rows' and the list's rooms are kept,
    // so that a row's window is copied into the texts of the last reply's row.
    std::vector<Row> rows = std::move(reply_.rows);
    std::vector<int64_t> live = std::move(reply_.live);
    reply_ = Snapshot();
    Snapshot& snapshot = reply_;

    snapshot.generation = command.generation.value_or(0);
    snapshot.cursor = history.selected();
    std::size_t count = 0;
    if (!blocked_) {
        for (const Visit& visit : history.menu()) {
            if (count == rows.size()) {
                rows.push_back(Row{visit.sequence(), visit.window(), Labels::time(visit.time())});
            } else {
                Row& row = rows[count];
                row.sequence = visit.sequence();
                row.window = visit.window();
                row.time = Labels::time(visit.time());
            }
            ++count;
        }
        snapshot.back = history.hasDestination(Direction::back);
        snapshot.forward = history.hasDestination(Direction::forward);
    }
    // With five rows kept and three visits in the menu, three are overwritten and the last two go
    // here. While blocked, the count stays 0 and all go.
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(count), rows.end());
    snapshot.rows = std::move(rows);
    snapshot.activate = activate_;
    if (transition_ && transition_->departed()) {
        snapshot.departed = transition_->departed()->sequence();
        snapshot.previousWindow = transition_->departed()->window().id();
    }
    if (transition_ && transition_->destination()) snapshot.destination = transition_->destination()->sequence();
    // Sized first because transform assigns to existing elements. This list is filled even while
    // blocked, unlike the rows.
    live.resize(history.visits().size());
    std::ranges::transform(history.visits(), live.begin(), &Visit::sequence);
    snapshot.live = std::move(live);
    return snapshot;
}

}  // namespace velto::Shell
