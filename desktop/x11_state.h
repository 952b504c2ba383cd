#pragma once
// The X side's module state: one own xcb connection to the default display, its EWMH
// set-up and what the poll, the observation and the grabs remember between calls.
// Everything here is touched on the main thread only, except `sharedActive`.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <gdk/gdk.h>
#include <glib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include "desktop/owned.h"
#include "desktop/velto_desktop.h"

namespace velto::x11 {

// A property request whose reply is read at most once; one that goes unread has its
// reply discarded when it goes, so that nothing of it stays in the connection's queue.
class Pending {
public:
    Pending() = default;
    explicit Pending(xcb_get_property_cookie_t cookie) : cookie_(cookie) {}
    Pending(Pending&& other) noexcept : cookie_(std::exchange(other.cookie_, std::nullopt)) {}
    Pending& operator=(Pending&& other) noexcept;
    ~Pending() { discard(); }

    explicit operator bool() const { return cookie_.has_value(); }
    xcb_get_property_cookie_t take() { return *std::exchange(cookie_, std::nullopt); }

private:
    void discard();
    std::optional<xcb_get_property_cookie_t> cookie_;
};

// What an observation reads: the active window and, of `window`, the process id, the
// class, the type and (only when asked for with them) the title.
//
// Read ahead. The poll forces an observation at least once a second, and waiting there
// for these replies costs wake-ups (bench/RESULTS-gtk.md). So every observation, as it
// ends, asks for what the next one reads of the window it found active, the title only
// when it has just reported that window's title; the replies wait in the connection.
// Only the poll's next forced observation takes them, and only when no event at all came
// in between, since any event may mean that they are out of date; every other
// observation discards them and asks afresh. That observation asks the application
// again before it uses a title read ahead, and nothing is asked ahead of an observation
// the application does not take, so no request ever names the title of an application
// whose titles are not wanted at that moment.
struct ObservationRequests {
    Pending active;
    xcb_window_t window = XCB_WINDOW_NONE;
    Pending pid, application, type, title;
    bool offered = false;  // to the forced observation of the poll running now
};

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
    ObservationRequests ahead;  // read ahead by the last observation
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
