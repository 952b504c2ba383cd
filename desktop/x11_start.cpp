// Start and end of the X side: the own connection, the own window's hints and
// placement, and the poll's timeout.

#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <xcb/xcb_icccm.h>

#include <algorithm>

#include "desktop/x11_poll.h"
#include "desktop/x11_state.h"

namespace velto::x11 {
namespace {

constexpr int barWidth = 118, barHeight = 40;
constexpr int barFromRight = 134;  // logical pixels left of the monitor's right edge
constexpr int barBelowTop = 38;    // logical pixels below the monitor's top
constexpr int barBelowWorkArea = 6;

void setAtoms(xcb_window_t window, xcb_atom_t property, std::initializer_list<xcb_atom_t> values) {
    std::vector<xcb_atom_t> list(values);
    xcb_change_property(state().connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(list.size()), list.data());
}

// The window-manager hints of the own window, written while it is still unmapped so
// that the window manager sees them when it first manages the window.
void writeHints() {
    State& s = state();
    xcb_ewmh_connection_t& e = s.ewmh;
    setAtoms(s.own, e._NET_WM_WINDOW_TYPE, {e._NET_WM_WINDOW_TYPE_DOCK});
    setAtoms(s.own, e._NET_WM_STATE,
             {e._NET_WM_STATE_ABOVE, e._NET_WM_STATE_SKIP_TASKBAR, e._NET_WM_STATE_SKIP_PAGER, e._NET_WM_STATE_STICKY});
    uint32_t desktop = allDesktops;
    xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, s.own, e._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 32, 1,
                        &desktop);
}

// The toolkit writes _NET_WM_STATE and _NET_WM_DESKTOP itself when it maps the window,
// which undoes the hints above, and a window manager forgets them when the window is
// withdrawn. Once the window is mapped (and so managed), the hints are asked for the way
// EWMH asks them of a managed window: as client messages to the root.
void askForHints() {
    State& s = state();
    const xcb_ewmh_connection_t& e = s.ewmh;
    xcb_ewmh_request_change_wm_state(&s.ewmh, s.screenNumber, s.own, XCB_EWMH_WM_STATE_ADD, e._NET_WM_STATE_ABOVE,
                                     e._NET_WM_STATE_STICKY, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_ewmh_request_change_wm_state(&s.ewmh, s.screenNumber, s.own, XCB_EWMH_WM_STATE_ADD,
                                     e._NET_WM_STATE_SKIP_TASKBAR, e._NET_WM_STATE_SKIP_PAGER,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_ewmh_request_change_wm_desktop(&s.ewmh, s.screenNumber, s.own, allDesktops, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(s.connection);
}

// The toolkit's own connection sees the window mapped once the window manager has
// managed it; each map is answered with the hints again.
gboolean ownWindowEvent(GdkX11Display*, const XEvent* event, gpointer) {
    State& s = state();
    if (event->type == MapNotify && event->xmap.window == s.own && s.ewmhReady) askForHints();
    return GDK_EVENT_PROPAGATE;
}

// The top of the current desktop's work area in device pixels, when it can be read.
std::optional<int32_t> workAreaTop() {
    State& s = state();
    uint32_t desktop = 0;
    if (!xcb_ewmh_get_current_desktop_reply(&s.ewmh, xcb_ewmh_get_current_desktop(&s.ewmh, s.screenNumber), &desktop,
                                            nullptr))
        desktop = 0;
    xcb_ewmh_get_workarea_reply_t areas;
    if (!xcb_ewmh_get_workarea_reply(&s.ewmh, xcb_ewmh_get_workarea(&s.ewmh, s.screenNumber), &areas, nullptr))
        return std::nullopt;
    std::optional<int32_t> top;
    if (desktop < areas.workarea_len) top = static_cast<int32_t>(areas.workarea[desktop].y);
    xcb_ewmh_get_workarea_reply_wipe(&areas);
    return top;
}

// Near the top right corner of the surface's monitor, below the work area's top edge.
void placeBar(GdkSurface* surface) {
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
    if (!monitor) return;
    GdkRectangle m;
    gdk_monitor_get_geometry(monitor, &m);
    int32_t scale = gdk_surface_get_scale_factor(surface);
    int32_t x = (m.x + m.width - barFromRight) * scale;
    int32_t y = (m.y + barBelowTop) * scale;
    if (auto top = workAreaTop()) y = std::max(m.y * scale, *top) + barBelowWorkArea * scale;
    uint32_t position[] = {static_cast<uint32_t>(std::max(x, 0)), static_cast<uint32_t>(std::max(y, 0))};
    xcb_configure_window(state().connection, state().own, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    // Without a position hint a window manager places the window itself when it maps
    // (openbox centres it): the program chose this place, so it says so.
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 0, static_cast<int32_t>(position[0]), static_cast<int32_t>(position[1]));
    xcb_icccm_set_wm_normal_hints(state().connection, state().own, &hints);
    xcb_flush(state().connection);
}

}  // namespace
}  // namespace velto::x11

using namespace velto::x11;

extern "C" bool desktop_start(GtkWindow* window, VeltoActionHandler handler, bool topBar) {
    if (topBar)
        gtk_window_set_default_size(window, 1, 1);
    else
        gtk_window_set_default_size(window, barWidth, barHeight);
    gtk_widget_realize(GTK_WIDGET(window));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;

    State& s = state();
    s.connection = xcb_connect(nullptr, &s.screenNumber);
    if (xcb_connection_has_error(s.connection)) return false;
    if (!xcb_ewmh_init_atoms_replies(&s.ewmh, xcb_ewmh_init_atoms(s.connection, &s.ewmh), nullptr)) return false;
    s.ewmhReady = true;
    s.handler = handler;
    s.root = s.ewmh.screens[s.screenNumber]->root;

    gdk_x11_surface_set_skip_taskbar_hint(surface, TRUE);
    gdk_x11_surface_set_skip_pager_hint(surface, TRUE);
    s.own = static_cast<xcb_window_t>(gdk_x11_surface_get_xid(surface));
    gdk_display_sync(gdk_surface_get_display(surface));

    uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(s.connection, s.root, XCB_CW_EVENT_MASK, &rootMask);
    writeHints();
    if (topBar) {
        s.scale = gdk_surface_get_scale_factor(surface);
        uint32_t overrideRedirect = 1;
        xcb_change_window_attributes(s.connection, s.own, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_flush(s.connection);
    } else {
        placeBar(surface);
        // The anchor of top-bar mode is not managed: hints mean nothing to it.
        s.toolkitDisplay = gdk_surface_get_display(surface);
        s.mapWatch = g_signal_connect(s.toolkitDisplay, "xevent", G_CALLBACK(ownWindowEvent), nullptr);
    }
    s.pollSource = g_timeout_add(pollInterval, poll_x_events, nullptr);
    return true;
}

extern "C" void desktop_stop(void) {
    State& s = state();
    if (s.pollSource) g_source_remove(s.pollSource);
    s.pollSource = 0;
    if (s.mapWatch) g_signal_handler_disconnect(s.toolkitDisplay, s.mapWatch);
    velto_mouse_buttons(false, false);
    releaseKeys();
    s.ahead = {};  // its replies are discarded while the connection is still there
    if (s.ewmhReady) xcb_ewmh_connection_wipe(&s.ewmh);
    xcb_disconnect(s.connection);
    // A fresh state, so that a later start (as in tests) begins like the first.
    s = State{};
    sharedActive.store(0);
}
