// Reading, moving and activating other applications' windows through EWMH.

#include "desktop/x11_state.h"

using namespace velto::x11;
using velto::reply;

// Reads a window's frame, puts a saved frame back and switches to a window, using the shared
// connection and EWMH requests to the window manager. Moving first reads the current frame through
// the same reader, so a window whose frame is refused there is not moved either. The move and the
// switch end in a flush and do not wait to learn whether the window manager complied.
extern "C" bool velto_frame(uint32_t window, VeltoFrame* frame) {
    State& s = state();
    const xcb_ewmh_connection_t& e = s.ewmh;
    // A maximized, hidden or fullscreen window's geometry is the window manager's, not
    // one worth putting back.
    if (auto states = atomList(xcb_ewmh_get_wm_state(&s.ewmh, window));
        states && listsAny(*states, {e._NET_WM_STATE_MAXIMIZED_VERT, e._NET_WM_STATE_MAXIMIZED_HORZ,
                                     e._NET_WM_STATE_HIDDEN, e._NET_WM_STATE_FULLSCREEN}))
        return false;
    // Both requests go out before either reply is awaited, so the pair costs one round trip
    // instead of two.
    auto geometryCookie = xcb_get_geometry(s.connection, window);
    // Geometry gives x and y relative to the parent, which is often the window manager's
    // decoration; translating the window's own 0,0 to the root gives its place on the screen.
    auto originCookie = xcb_translate_coordinates(s.connection, window, s.root, 0, 0);
    auto geometry = reply(xcb_get_geometry_reply(s.connection, geometryCookie, nullptr));
    auto origin = reply(xcb_translate_coordinates_reply(s.connection, originCookie, nullptr));
    if (!geometry || !origin || !origin->same_screen) return false;
    *frame = VeltoFrame{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    return true;
}

extern "C" void velto_move(uint32_t window, VeltoFrame frame) {
    State& s = state();
    // An unreadable active window counts as XCB_WINDOW_NONE, so no real window matches and nothing
    // moves.
    if (activeWindow().value_or(XCB_WINDOW_NONE) != window) return;
    VeltoFrame current;
    if (!velto_frame(window, &current)) return;
    if (current.x == frame.x && current.y == frame.y && current.width == frame.width && current.height == frame.height)
        return;
    auto root = reply(xcb_get_geometry_reply(s.connection, xcb_get_geometry(s.connection, s.root), nullptr));
    // A frame reaching outside the root is dropped, not clamped: with a root 1920 wide, x 1900 and
    // width 100 end at 2000, so nothing is sent.
    if (!root || frame.x < 0 || frame.y < 0) return;
    // Summed in 64 bits: a 32-bit sum of a huge width would wrap and pass the test.
    if (uint64_t{uint32_t(frame.x)} + frame.width > root->width ||
        uint64_t{uint32_t(frame.y)} + frame.height > root->height)
        return;
    auto flags = static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
        XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH |
        XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
    // Static gravity makes x and y mean the client area itself, as velto_frame measures it,
    // whatever the decorations add.
    xcb_ewmh_request_moveresize_window(&s.ewmh, s.screenNumber, window, XCB_GRAVITY_STATIC,
                                       XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags, uint32_t(frame.x), uint32_t(frame.y),
                                       frame.width, frame.height);
    xcb_flush(s.connection);
}

extern "C" bool velto_activate(uint32_t window) {
    State& s = state();
    auto attributes =
        reply(xcb_get_window_attributes_reply(s.connection, xcb_get_window_attributes(s.connection, window), nullptr));
    // The attributes serve only as an existence test: a destroyed window yields an error and so no
    // reply.
    if (!attributes) return false;
    uint32_t desktop = 0;
    // A window shown on all desktops needs no switch. Otherwise the switch is queued ahead of the
    // activation.
    if (xcb_ewmh_get_wm_desktop_reply(&s.ewmh, xcb_ewmh_get_wm_desktop(&s.ewmh, window), &desktop, nullptr) &&
        desktop != allDesktops)
        xcb_ewmh_request_change_current_desktop(&s.ewmh, s.screenNumber, desktop, XCB_CURRENT_TIME);
    xcb_window_t current = activeWindow().value_or(XCB_WINDOW_NONE);
    xcb_ewmh_request_change_active_window(&s.ewmh, s.screenNumber, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, current);
    xcb_flush(s.connection);
    // True means that the requests were sent, not that the window became active.
    return true;
}
