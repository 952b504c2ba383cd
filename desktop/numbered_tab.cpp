// Switching a GTK window to tab n with a synthetic Alt+digit, or asking the shell
// extension to do it when there is no X window.

#include "desktop/velto_desktop.h"

#include "desktop/owned.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace {

// Shift, Control, Mod1 (Alt), Mod3, Mod4 (Super) and Mod5: any of them held would turn
// Alt+digit into another shortcut. Lock (Caps Lock) and Mod2 (Num Lock) do not matter.
constexpr unsigned int heldModifiers = ShiftMask | ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask;
constexpr int modifierPolls = 8;
constexpr gulong modifierPollMicroseconds = 20000;

using DisplayPtr = std::unique_ptr<Display, velto::Releaser<XCloseDisplay>>;

// Holds the server from construction to destruction; declared after the connection so
// that the ungrab is queued before the connection closes (closing flushes it).
class ServerGrab {
public:
    explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
    ~ServerGrab() { XUngrabServer(display_); }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Display* display_;
};

bool modifiersReleased(Display* display) {
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask) &&
           (mask & heldModifiers) == 0;
}

// The key events reach `window` only when it has the focus itself or one of its direct
// children has it (GTK focuses a child of its toplevel on some window managers).
bool focusOn(Display* display, Window window) {
    Window focus;
    int revert;
    XGetInputFocus(display, &focus, &revert);
    if (focus == window) return true;
    if (focus < 2) return false;  // None or PointerRoot
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    // The server is grabbed, so the focus window cannot vanish before this query.
    bool queried = XQueryTree(display, focus, &root, &parent, &children, &count);
    std::unique_ptr<Window, velto::Releaser<XFree>> ownedChildren(children);
    return queried && parent == window;
}

}  // namespace

extern "C" bool velto_numbered_tab(int32_t n, VeltoRestoreRequest request) {
    if (n < 1 || n > 9) return false;
    if (!request.isActive(request.context)) return false;
    if (request.window == 0) return request.requestTab(request.context, n);

    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return false;
    KeyCode alt = XKeysymToKeycode(display.get(), XK_Alt_L);
    KeyCode digit = XKeysymToKeycode(display.get(), XK_0 + n);

    for (int poll = 0; poll < modifierPolls && !modifiersReleased(display.get()); ++poll)
        g_usleep(modifierPollMicroseconds);

    ServerGrab grab(display.get());
    if (alt == 0 || digit == 0) return false;
    if (!modifiersReleased(display.get())) return false;
    if (!focusOn(display.get(), request.window)) return false;
    if (!request.isActive(request.context)) return false;

    if (!XTestFakeKeyEvent(display.get(), alt, True, CurrentTime)) return false;
    bool pressed = XTestFakeKeyEvent(display.get(), digit, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), digit, False, CurrentTime);
    XTestFakeKeyEvent(display.get(), alt, False, CurrentTime);
    return pressed;
}
