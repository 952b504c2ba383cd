// The popover, the Back and Forward buttons and the mouse side-button grab, all derived
// from the controller's fields. Every render empties the popover and appends every item
// again; nothing is patched in place.

#include <string>
#include <vector>

#include "app/activity_scope.h"
#include "app/controller.h"
#include "core/app_page.h"
#include "core/labels.h"

namespace velto {
namespace {

void addLabel(std::string_view text) { velto_label(std::string(text).c_str()); }

void addButton(std::string_view text, VeltoAction action, bool marked = false) {
    velto_button(std::string(text).c_str(), action, marked);
}

std::string leaving(std::string_view view) { return std::string(Labels::leaveView) + std::string(view); }

}  // namespace

void Controller::render() {
    ActivityScope marker(VeltoActivity::historyMenu);
    const bool canBack = !blocked_ && tracker_.history().destination(Direction::back);
    const bool canForward = !blocked_ && tracker_.history().destination(Direction::forward);
    // The only place where the side buttons are grabbed or released.
    const bool mouse = preferences_[Option::mouse];
    const bool mouseOK = velto_mouse_buttons(mouse && canBack, mouse && canForward);
    const bool paused = preferences_.paused();
    velto_begin(canBack, canForward, paused);
    choices_.clear();
    if (appPage_) {
        renderApps(*appPage_);
        return;
    }

    const std::string header =
        settings_ ? leaving(Labels::title) : std::string(paused ? Labels::paused : Labels::title);
    addButton(header, VeltoAction::settings);
    // The navigation failure hides the shortcut conflict.
    if (failed_) {
        addLabel(Labels::unavailable);
    } else if (conflict_) {
        addLabel(Labels::shortcutConflict);
    }
    if (!mouseOK) addLabel(Labels::mouseConflict);

    if (settings_) {
        renderSettings();
    } else {
        renderHistory();
    }
}

void Controller::renderHistory() {
    addButton(preferences_.paused() ? Labels::resume : Labels::pause, VeltoAction::pause);
    if (activeApp_) {
        choices_ = {*activeApp_};
        velto_app_button(Labels::exclusion(*activeApp_, blocked_).c_str(), 0, false);
    }
    // No visit is listed while navigation is blocked.
    if (blocked_) return;

    const WindowHistory& history = tracker_.history();
    const int64_t selected = history.selected().value_or(0);
    if (history.visits().empty()) addLabel(Labels::waiting);
    const bool times = preferences_[Option::times];
    const bool names = preferences_[Option::names];
    // Earlier visits under one heading, the selected visit, later visits under another.
    std::optional<Direction> side;
    // A copy: the rows go to the desktop layer, which must not be able to pull them away
    // by changing the history while they are appended.
    const auto menu = history.menu();
    const std::vector<Visit> rows(menu.begin(), menu.end());
    for (const Visit& visit : rows) {
        const bool current = visit.sequence() == selected;
        if (!current) {
            Direction here = visit.sequence() > selected ? Direction::forward : Direction::back;
            if (side != here) {
                addLabel(heading(here));
                side = here;
            }
        }
        const std::string detail = times ? Labels::time(visit.time()) : std::string();
        velto_row(static_cast<uint64_t>(visit.sequence()), visit.window().title().c_str(),
                  visit.window().application().c_str(), detail.c_str(), current, names);
    }
}

std::string Controller::heading(Direction direction) const {
    if (preferences_[Option::shortcuts] && !conflict_) {
        if (auto hotkey = hotkeys_.find(direction); hotkey != hotkeys_.end()) return hotkey->second;
    }
    return std::string(direction == Direction::back ? Labels::back : Labels::forward);
}

void Controller::renderSettings() {
    const LoginState state = login_.state();
    if (loginFailed_) addLabel(Labels::loginFailure);
    // Not offered outside the installed location or while the entry cannot be read.
    if (state != LoginState::unavailable) addButton(label(state), VeltoAction::login, state == LoginState::enabled);
    addButton(Labels::excluded, VeltoAction::apps);
    for (const auto& [action, option] : controls_) addButton(label(option), action, preferences_[option]);
    addButton(Labels::reports, VeltoAction::reports);
    addButton(Labels::clear, VeltoAction::clear);
    addButton(Labels::quit, VeltoAction::quit);
}

void Controller::renderApps(int64_t index) {
    const std::map<std::string, std::string> excluded = preferences_.excluded();
    const AppPage page(tracker_.history(), excluded, index);
    appPage_ = page.index();
    choices_ = page.apps();

    addButton(leaving(Labels::excluded), VeltoAction::settings);
    addLabel(page.apps().empty() ? Labels::noApps : Labels::excludeHint);
    for (size_t number = 0; number < page.apps().size(); ++number) {
        const AppIdentity& app = page.apps()[number];
        velto_app_button(app.name().c_str(), number, excluded.contains(app.id()));
    }
    if (page.index() > 0) addButton(Labels::previousPage, VeltoAction::previousPage);
    if (page.hasNext()) addButton(Labels::nextPage, VeltoAction::nextPage);
}

}  // namespace velto
