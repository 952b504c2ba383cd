#pragma once
// The X side's module state: one own xcb connection to the default display, its EWMH
// set-up and what the poll, the observation and the grabs remember between calls.
// Everything here is touched on the main thread only, except `sharedActive`.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <glib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include "desktop/owned.h"
#include "desktop/velto_desktop.h"

namespace velto::x11 {

struct State {
    xcb_connection_t* connection = nullptr;
    int screenNumber = 0;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t own = XCB_WINDOW_NONE;       // the bar, or the anchor in top-bar mode
    xcb_window_t active = XCB_WINDOW_NONE;    // _NET_ACTIVE_WINDOW as last observed
    std::array<xcb_keycode_t, 2> keycodes{};  // back, forward; 0 when not grabbed
    std::array<bool, 2> buttons{};            // buttons 8 and 9 grabbed
    xcb_window_t panel = XCB_WINDOW_NONE;
    int32_t scale = 0;  // recorded in top-bar mode only
    VeltoActionHandler handler = nullptr;
    guint pollSource = 0;
    // Bar mode: the watch for the own window's maps on the toolkit's display.
    GdkDisplay* toolkitDisplay = nullptr;
    gulong mapWatch = 0;
    uint32_t ticks = 0;
    // The class of `active` as the last observation read it; empty when it read none.
    // The next observation asks for that window's reads before it knows the active window.
    std::string application;
};

State& state();

// Copy of State::active for velto_focused, which other threads call.
extern std::atomic<uint32_t> sharedActive;

inline constexpr uint32_t allDesktops = 0xFFFFFFFF;
inline constexpr uint32_t pagerSource = 2;

// Readers of single properties; nothing when the property cannot be read.
std::optional<xcb_window_t> activeWindow();
std::optional<xcb_window_t> activeWindow(xcb_get_property_cookie_t cookie);  // a request already sent
// An ATOM-typed property such as _NET_WM_STATE or _NET_WM_WINDOW_TYPE.
std::optional<std::vector<xcb_atom_t>> atomList(xcb_get_property_cookie_t cookie);
bool listsAny(const std::vector<xcb_atom_t>& atoms, std::initializer_list<xcb_atom_t> wanted);

// Ungrabs both navigation keys (every modifier) and forgets their keycodes; flushes.
void releaseKeys();

}  // namespace velto::x11
