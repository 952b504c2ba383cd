// How the controller learns which window is active, and how it navigates to a visit.

#include <chrono>
#include <set>
#include <string>

#include "app/activity_scope.h"
#include "app/controller.h"
#include "app/x11_window_id.h"

namespace velto {

void Controller::refresh() {
    focused_.reset();
    const bool paused = preferences_.paused();
    if (paused) activeApp_.reset();
    blocked_ = paused || isActiveAppExcluded();
    failed_ = false;
    std::set<std::string> excluded;
    for (const auto& entry : preferences_.excluded()) excluded.insert(entry.first);
    tracker_.exclude(excluded);
    tracker_.prune();
    grabShortcuts();
    // The report comes back before velto_observe returns, so the observation has run and
    // rendered by the time of the render below.
    if (!paused) observeDesktop();
    render();
}

bool Controller::navigate(int64_t sequence) {
    std::optional<uint64_t> window = tracker_.setTarget(sequence);
    if (!window) return false;
    // Marked before the pending restores are cancelled: a crash in there is the navigation's.
    ActivityScope marker(VeltoActivity::navigation);
    tracker_.cancel();
    std::optional<uint32_t> x11 = x11WindowId(*window);
    const bool ok = x11 && velto_activate(*x11);
    // The window manager reports no change when the window is already the one last
    // observed (another tab of it, say); observing now lets the target arrive.
    if (ok && focused_ && focused_->id() == *window && !preferences_.paused()) observeDesktop();
    if (!ok) {
        tracker_.close(*window, keepsRevisits());
        tracker_.prune();
    }
    render();
    return ok;
}

void Controller::setActive(const std::optional<AppIdentity>& app, bool excluded) {
    if (app == activeApp_ && excluded == blocked_) return;
    activeApp_ = app;
    // Pauses need no regard here: nothing is observed while paused.
    if (excluded != blocked_) {
        blocked_ = excluded;
        grabShortcuts();
    }
    if (excluded) {
        focused_.reset();
        tracker_.interrupt();
    }
    render();
}

void Controller::observe(const std::optional<Window>& window) {
    focused_ = window;
    std::optional<int64_t> target = tracker_.history().target();
    VisitTracker::Observation observation = tracker_.observe(window, preferences_[Option::restore]);
    if (!observation.changed) return;
    if (observation.transition) tracker_.prune();
    failed_ = target && tracker_.history().current() != target;
    render();
    // Opens the popover on the failure line.
    if (failed_) velto_show();
}

bool Controller::wantsTitle(const char* application) const {
    return application && !preferences_.excluded().contains(application);
}

void Controller::windowReported(uint32_t window, int32_t processID, const char* application, const char* title) {
    if (!application) {
        setActive(std::nullopt, false);
        observe(std::nullopt);
        return;
    }
    AppIdentity app(std::nullopt, application);
    setActive(app, !title);
    // The window of an excluded application is never observed.
    if (!title) return;
    observe(Window(window, application, title, processID));
}

void Controller::observeDesktop() {
    ActivityScope marker(VeltoActivity::windowTracking);
    velto_observe(velto::wantsTitle, velto::windowReported);
}

void Controller::grabShortcuts() { conflict_ = !velto_shortcuts(!blocked_ && preferences_[Option::shortcuts]); }

}  // namespace velto
