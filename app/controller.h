#pragma once
// GTK mode: the one object between the desktop layer and the history core. The desktop
// layer reports every click, key, timer and X event as one action code with a datum, and
// the active window through two callbacks; the controller turns them into visits,
// navigations, saved and restored window state, preference changes, grabs and a popover
// rebuilt from scratch. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/visit_tracker.h"
#include "core/login_item.h"
#include "core/option.h"
#include "core/preferences.h"
#include "core/visit.h"
#include "core/window.h"
#include "desktop/velto_desktop.h"

namespace velto {

class Controller {
public:
    // Over the standard preferences store and this process's launch-at-login item. Touches
    // no desktop: nothing is observed, grabbed or shown before the started action.
    Controller();
    Controller(Preferences preferences, LoginItem login);
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Handles one action of the desktop layer; codes it does not know do nothing.
    void perform(VeltoAction action, uint64_t datum);

    // Recomputes blocking, exclusions and grabs from the preferences, observes the active
    // window and renders.
    void refresh();
    // Asks the window manager to activate the visit's window; false when no visit has the
    // sequence or the window no longer exists (its visits are then removed).
    bool navigate(int64_t sequence);
    // Records the active application and whether it is excluded (which blocks navigation).
    void setActive(const std::optional<AppIdentity>& app, bool excluded);
    // Records one focus observation (none: no window to record).
    void observe(const std::optional<Window>& window);
    // What velto_observe asks: whether it should read the title of this application's
    // window (false for an excluded application or a null text).
    bool wantsTitle(const char* application) const;
    // What velto_observe reports: the active window, or application null when there is no
    // window to record; title null when wantsTitle said no.
    void windowReported(uint32_t window, int32_t processID, const char* application, const char* title);

    // Rebuilds the popover and the Back and Forward buttons, and grabs or releases the
    // mouse side buttons.
    void render();

    // The active application is known and excluded.
    bool isActiveAppExcluded() const;

    const Preferences& preferences() const { return preferences_; }
    const std::map<Direction, std::string>& hotkeys() const { return hotkeys_; }
    const std::vector<std::pair<VeltoAction, Option>>& controls() const { return controls_; }
    const WindowRestoration& restoration() const { return tracker_.restoration(); }
    const LoginItem& login() const { return login_; }
    bool loginFailed() const { return loginFailed_; }
    const std::optional<AppIdentity>& activeApp() const { return activeApp_; }
    std::optional<int64_t> appPage() const { return appPage_; }
    const std::vector<AppIdentity>& choices() const { return choices_; }
    bool blocked() const { return blocked_; }
    const WindowHistory& history() const { return tracker_.history(); }
    const std::optional<Window>& focused() const { return focused_; }
    bool settings() const { return settings_; }
    bool failed() const { return failed_; }
    bool conflict() const { return conflict_; }

private:
    void step(Direction direction);
    void toggle(VeltoAction action);
    void tick();
    void switchLogin();
    void chooseApp(uint64_t datum);
    // velto_observe with this program's callbacks, under the window-tracking marker.
    void observeDesktop();
    // Alt+[ and Alt+] are grabbed exactly while nothing blocks and the option is on.
    void grabShortcuts();
    bool keepsRevisits() const { return preferences_[Option::restore]; }

    void renderHistory();
    void renderSettings();
    void renderApps(int64_t page);
    std::string heading(Direction direction) const;

    Preferences preferences_;
    std::map<Direction, std::string> hotkeys_;
    std::vector<std::pair<VeltoAction, Option>> controls_;
    // The history and its window-state glue (frames saved, X11 windows).
    VisitTracker tracker_{true};
    LoginItem login_;
    bool loginFailed_ = false;
    std::optional<AppIdentity> activeApp_;
    std::optional<int64_t> appPage_;    // the excluded-apps page shown, if any
    std::vector<AppIdentity> choices_;  // behind the application buttons shown now
    bool blocked_ = false;              // paused, or the active application is excluded
    std::optional<Window> focused_;     // the window last observed
    bool settings_ = false;
    bool failed_ = false;    // the last navigation's window did not become current
    bool conflict_ = false;  // the grab of Alt+[ and Alt+] failed
};

// The one controller of the process, which the plain callbacks below reach; written once
// by the entry point (tests set and clear it).
void setProcessController(Controller* controller);
Controller* processController();

// The desktop layer's callbacks; without a process controller they do nothing (wantsTitle
// answers false).
void performAction(VeltoAction action, uint64_t datum);
bool wantsTitle(const char* application);
void windowReported(uint32_t window, int32_t processID, const char* application, const char* title);

}  // namespace velto
