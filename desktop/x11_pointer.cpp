// The pointer: buttons held, the anchor window under it, and the panel it is over.

#include "desktop/x11_state.h"

using namespace velto::x11;
using velto::Reply;
using velto::reply;

namespace {

// Answers whether a main mouse button is held and, on request, places the own window at the
// pointer, or just below a panel under it. That placement remembers the panel in the shared state,
// and the later hover test compares the pointer's current top-level window with it.
constexpr int32_t panelHeight = 80;  // device pixels at scale 1
constexpr uint16_t buttons1to3 = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;

Reply<xcb_query_pointer_reply_t> queryPointer() {
    State& s = state();
    return reply(xcb_query_pointer_reply(s.connection, xcb_query_pointer(s.connection, s.root), nullptr));
}

}  // namespace

extern "C" bool desktop_pointer(bool move) {
    State& s = state();
    auto pointer = queryPointer();
    if (!pointer) return false;
    if (move) {
        int32_t y = pointer->root_y;
        s.panel = XCB_WINDOW_NONE;
        if (pointer->child != XCB_WINDOW_NONE) {
            auto child =
                reply(xcb_get_geometry_reply(s.connection, xcb_get_geometry(s.connection, pointer->child), nullptr));
            // A child of the root counts as a panel by height alone: at scale 2 the limit is 160
            // pixels. Its bottom edge then replaces the pointer's y.
            if (child && child->height <= panelHeight * s.scale) {
                s.panel = pointer->child;
                y = child->y + child->height;
            }
        }
        // Widening to a signed 32-bit value first keeps a negative coordinate's sign bits in the
        // unsigned request value.
        uint32_t position[] = {static_cast<uint32_t>(int32_t{pointer->root_x}), static_cast<uint32_t>(y)};
        xcb_configure_window(s.connection, s.own, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        xcb_flush(s.connection);
    }
    return (pointer->mask & buttons1to3) != 0;
}

extern "C" bool desktop_over_panel(void) {
    State& s = state();
    if (s.panel == XCB_WINDOW_NONE) return false;
    auto pointer = queryPointer();
    return pointer && pointer->child == s.panel;
}
