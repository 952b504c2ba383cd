// What each action code of the desktop layer does to the controller.

#include <algorithm>
#include <exception>
#include <string>

#include "app/controller.h"
#include "app/x11_window_id.h"
#include "crash/crash_reports.h"

namespace velto {

void Controller::perform(VeltoAction action, uint64_t datum) {
    switch (action) {
    case VeltoAction::back:
        step(Direction::back);
        break;
    case VeltoAction::forward:
        step(Direction::forward);
        break;
    case VeltoAction::select:
        if (blocked_) return;
        velto_hide();
        navigate(static_cast<int64_t>(datum));
        break;
    case VeltoAction::settings:
        // From the excluded-apps page back to the settings view; else between the history
        // and the settings view.
        if (appPage_) {
            appPage_.reset();
        } else {
            settings_ = !settings_;
        }
        render();
        break;
    case VeltoAction::toggleTimes:
    case VeltoAction::toggleNames:
    case VeltoAction::toggleShortcuts:
    case VeltoAction::toggleMouse:
    case VeltoAction::toggleRestore:
        toggle(action);
        break;
    case VeltoAction::reports: {
        velto_hide();
        std::string directory = CrashReports::directory().string();
        velto_open_reports(directory.c_str());
        break;
    }
    case VeltoAction::clear:
        tracker_.clear();
        settings_ = false;
        render();
        break;
    case VeltoAction::quit:
        velto_quit();
        break;
    case VeltoAction::observe:
        // The callbacks record the report and render.
        if (!preferences_.paused()) observeDesktop();
        break;
    case VeltoAction::closed:
        if (focused_ && focused_->id() == datum) focused_.reset();
        tracker_.close(datum, keepsRevisits());
        tracker_.prune();
        render();
        break;
    case VeltoAction::started:
        try {
            login_.applyDefault();
        } catch (const std::exception&) {
            loginFailed_ = true;
        }
        refresh();
        break;
    case VeltoAction::tick:
        tick();
        break;
    case VeltoAction::pause:
        preferences_.setPaused(!preferences_.paused());
        refresh();
        break;
    case VeltoAction::login:
        switchLogin();
        break;
    case VeltoAction::apps:
        appPage_ = 0;
        render();
        break;
    case VeltoAction::app:
        chooseApp(datum);
        break;
    case VeltoAction::previousPage:
        // Counted from page 0 when no page is shown; render clamps the index.
        appPage_ = appPage_.value_or(0) - 1;
        render();
        break;
    case VeltoAction::nextPage:
        appPage_ = appPage_.value_or(0) + 1;
        render();
        break;
    }
}

// An unreachable window loses its visits in navigate(), so the next destination in the
// same direction differs and the loop ends.
void Controller::step(Direction direction) {
    if (blocked_) return;
    while (std::optional<Visit> destination = tracker_.history().destination(direction)) {
        if (navigate(destination->sequence())) return;
    }
}

void Controller::toggle(VeltoAction action) {
    auto pair =
        std::find_if(controls_.begin(), controls_.end(), [&](const auto& entry) { return entry.first == action; });
    if (pair == controls_.end()) return;
    Option option = pair->second;
    preferences_.set(option, !preferences_[option]);
    if (option == Option::shortcuts) grabShortcuts();
    // Either way: states saved under one setting must not be restored under the other.
    if (option == Option::restore) tracker_.forgetTabs();
    render();
}

void Controller::tick() {
    if (!preferences_[Option::restore] || !focused_ || !hasX11Focus(focused_->id())) return;
    if (!tracker_.track(*focused_)) return;
    tracker_.prune();
    render();
}

void Controller::switchLogin() {
    // An item that is not installed reads unavailable, so it is asked to turn on (and fails).
    try {
        login_.set(login_.state() != LoginState::enabled);
        loginFailed_ = false;
    } catch (const std::exception&) {
        loginFailed_ = true;
    }
    render();
}

void Controller::chooseApp(uint64_t datum) {
    auto index = static_cast<int64_t>(datum);
    if (index < 0 || index >= static_cast<int64_t>(choices_.size())) return;
    // A copy: the refresh renders, and rendering replaces the choices.
    AppIdentity app = choices_[static_cast<size_t>(index)];
    preferences_.toggle(app);
    refresh();
}

}  // namespace velto
