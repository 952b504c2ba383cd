/*
 * Builds the fixed tables behind the popover's shortcut headings and settings buttons, and tests
 * the active application against the exclusions, which refresh() combines with the pause to set
 * blocked_.
 */
#include "app/controller.h"

#include <utility>

#include "core/labels.h"
#include "core/preferences_store.h"

namespace velto {
namespace {

std::string shortcutHeading(std::string_view heading, std::string_view keys) {
    return std::string(heading) + std::string(Labels::shortcutGap) + std::string(keys);
}

}  // namespace

Controller::Controller() : Controller(Preferences(PreferencesStore::standard()), LoginItem::system()) {}

// The order of controls_ is the order of the settings buttons, and toggle() ignores an action that
// has no entry here.
Controller::Controller(Preferences preferences, LoginItem login)
    : preferences_(std::move(preferences)),
      hotkeys_{{Direction::back, shortcutHeading(Labels::back, Labels::backKeys)},
               {Direction::forward, shortcutHeading(Labels::forward, Labels::forwardKeys)}},
      controls_{{VeltoAction::toggleTimes, Option::times},
                {VeltoAction::toggleNames, Option::names},
                {VeltoAction::toggleShortcuts, Option::shortcuts},
                {VeltoAction::toggleMouse, Option::mouse},
                {VeltoAction::toggleRestore, Option::restore}},
      login_(std::move(login)) {}

// False while no application is known, as after a refresh during a pause.
bool Controller::isActiveAppExcluded() const {
    return activeApp_ && preferences_.excluded().contains(activeApp_->id());
}

}  // namespace velto
