// The end of the process when its X server goes away.

#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

#include <cstdlib>

#include "desktop/gtk_state.h"

namespace velto::gtk {
namespace {

// The toolkit's handler of a broken X connection ends the process on the spot with
// _exit(1), so the exit handlers never save what the user changed last. A logout ends
// every X connection: this one ends the process as Quit ends it, with the exit handlers
// and status 0. It does so right here rather than by returning to the main loop, since
// Xlib's callers do not expect the handler to return (cairo's shared-memory flush waits
// for the dead server forever).
int connectionLost(Display*) {
    static bool ending = false;
    if (ending) return 0;  // an X call from an exit handler: the end is under way
    ending = true;
    // Left to the end of the process: releasing the application at exit would call on
    // the dead connection from the middle of whatever the toolkit was doing.
    (void)state().application.release();
    std::exit(0);
}
// Xlib's own end after a handler that returns, exit(1), is left out for the same reason.
void endNothing(Display*, void*) {}

}  // namespace

void endProcessOnLostConnection() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    XSetIOErrorHandler(connectionLost);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), endNothing, nullptr);
}

}  // namespace velto::gtk
