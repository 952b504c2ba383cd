#pragma once
// Inside the desktop layer: the GTK application module's state and the pieces its files
// share. Main thread only.

#include <gtk/gtk.h>

#include <cstdint>

#include "desktop/owned.h"
#include "desktop/velto_desktop.h"

namespace velto::gtk {

inline constexpr char applicationId[] = "com.quorvane.Velto";
inline constexpr char windowTitle[] = "Velto";
inline constexpr char startFailure[] = "Velto requires X11 or the Velto GNOME Shell extension on Wayland.\n";

// Icons and classes that more than one file names.
inline constexpr char checkIcon[] = "object-select-symbolic";
inline constexpr char flatClass[] = "flat";

struct State {
    Ref<GtkApplication> application;
    VeltoActionHandler handler = nullptr;
    int32_t holdMilliseconds = 0;

    // Owned by the application (window) and by their parents (the rest).
    GtkWidget* window = nullptr;  // the bar, or the anchor in top-bar mode
    GtkWidget* menuButton = nullptr;
    GtkWidget* back = nullptr;      // bar mode only
    GtkWidget* forward = nullptr;   // bar mode only
    GtkWidget* menuIcon = nullptr;  // bar mode only: the menu button's image
    GtkWidget* list = nullptr;      // the popover's vertical box of rows and buttons

    bool topBar = false;
    bool startFailed = false;

    // The bar's hold gesture: one pending timeout for Back or Forward.
    guint holdSource = 0;
    bool holdFired = false;

    // The status-item click in progress.
    int32_t clickedItem = 0;
    int64_t clickDeadline = 0;  // monotonic microseconds
    guint pointerPoll = 0;
};

State& state();

// Calls the action handler, when there is one.
void sendAction(VeltoAction action, uint64_t datum);

// A click on `button` calls the action handler with `action` and `datum`; the record
// holding them goes with the button.
void sendOnClick(GtkWidget* button, VeltoAction action, uint64_t datum);

// Shows the anchor window in top-bar mode (where it is), then pops the popover up.
void popUpHistory();

// The bar's strip of Back, the menu button and Forward; fills the state's buttons.
GtkWidget* buildStrip(GtkWidget* menuButton);
// Top-bar mode: the menu button sits invisibly in the anchor window.
void buildAnchor(GtkWidget* window, GtkWidget* menuButton, GtkWidget* popover);
// The bar's part of a rebuild: the paused icon and Back's and Forward's sensitivity.
void showBarState(bool canBack, bool canForward, bool paused);
// Removes the bar's pending hold timeout.
void cancelHold();

// Once the toolkit's display is open: a broken connection to the X server ends the
// process as Quit ends it, with status 0 and the exit handlers run.
void endProcessOnLostConnection();

// The style sheet on the default display, at the priority of the mode.
void installStyleSheet(bool topBar);

// The icon of a history row's application: the theme's icon of that name, else of the
// name in lower case, else the fallback of the mode.
GtkWidget* applicationIcon(const char* application, bool topBar);

// The status items' click handler and the end of its pointer poll.
void statusItemClicked(int32_t item);
void cancelPointerPoll();

}  // namespace velto::gtk
