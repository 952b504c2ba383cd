// The X event poll: turns the queued X events into actions for the handler.

#include "desktop/x11_poll.h"

#include "desktop/x11_state.h"

namespace velto::x11 {
namespace {

void send(VeltoAction action, uint64_t datum = 0) {
    if (state().handler) state().handler(action, datum);
}

// Sends the actions of one event; answers whether it calls for an observation.
bool dispatch(const xcb_generic_event_t* event) {
    State& s = state();
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS: {
        // Key events reach this connection only through the grabs, so the
        // modifiers need no second look.
        auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (s.keycodes[0] && press->detail == s.keycodes[0]) send(VeltoAction::back);
        if (s.keycodes[1] && press->detail == s.keycodes[1]) send(VeltoAction::forward);
        return false;
    }
    case XCB_BUTTON_PRESS: {
        auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
        if (press->detail == 8 && s.buttons[0])
            send(VeltoAction::back);
        else if (press->detail == 9 && s.buttons[1])
            send(VeltoAction::forward);
        return false;
    }
    case XCB_DESTROY_NOTIFY:
        send(VeltoAction::closed, reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        return true;
    case XCB_PROPERTY_NOTIFY: {
        auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        bool activation = change->window == s.root && change->atom == s.ewmh._NET_ACTIVE_WINDOW;
        bool retitled =
            change->window == s.active && (change->atom == s.ewmh._NET_WM_NAME || change->atom == XCB_ATOM_WM_NAME);
        return activation || retitled;
    }
    default:  // releases, other structure notifications, errors of unchecked requests
        return false;
    }
}

}  // namespace

gboolean poll_x_events(gpointer) {
    State& s = state();
    ++s.ticks;
    if (xcb_connection_has_error(s.connection)) {
        s.pollSource = 0;
        velto_quit();
        return G_SOURCE_REMOVE;
    }
    bool byEvent = false;
    while (auto event = reply(xcb_poll_for_event(s.connection))) {
        s.ahead = {};  // what was read ahead may be out of date now
        byEvent = dispatch(event.get()) || byEvent;
    }
    if (byEvent || s.ticks >= forcedAfter) {
        s.ticks = 0;
        s.ahead.offered = true;
        send(VeltoAction::observe);
        // Not taken: the application takes no observations now.
        if (s.ahead.offered) s.ahead = {};
    }
    send(VeltoAction::tick);
    return G_SOURCE_CONTINUE;
}

}  // namespace velto::x11
