// Following the active window: what velto_observe reports and velto_focused answers.

#include <unistd.h>
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "desktop/x11_state.h"

namespace velto::x11 {
namespace {

constexpr uint32_t longestTitle = 4096;  // bytes read before the text is made valid

GText validText(const char* bytes, gssize length) { return GText(g_utf8_make_valid(bytes, length)); }

xcb_get_property_cookie_t requestTitleProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    return xcb_get_property(state().connection, 0, window, property, type, 0, longestTitle / 4);
}

xcb_get_property_cookie_t requestTitle(xcb_window_t window) {
    const xcb_ewmh_connection_t& e = state().ewmh;
    return requestTitleProperty(window, e._NET_WM_NAME, e.UTF8_STRING);
}

// _NET_WM_NAME (asked for by `cookie`) when present as UTF8_STRING (even empty), else
// WM_NAME's bytes as they are, else empty; at most the first 4096 bytes, then made valid
// UTF-8.
GText readTitle(xcb_window_t window, xcb_get_property_cookie_t cookie) {
    xcb_connection_t* c = state().connection;
    const xcb_ewmh_connection_t& e = state().ewmh;
    auto name = reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!name || name->type != e.UTF8_STRING)
        name = reply(xcb_get_property_reply(
            c, requestTitleProperty(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY), nullptr));
    if (!name || name->type == XCB_ATOM_NONE) return validText("", 0);
    auto length = std::min<uint32_t>(static_cast<uint32_t>(xcb_get_property_value_length(name.get())), longestTitle);
    return validText(static_cast<const char*>(xcb_get_property_value(name.get())), length);
}

// The class part of WM_CLASS (the second of its NUL-separated strings), made valid
// UTF-8; nothing when it cannot be read. Parsed here within the property's own bytes:
// another client may write the property without its terminating NULs.
xcb_get_property_cookie_t requestApplication(xcb_window_t window) {
    return xcb_get_property(state().connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 2048);
}

std::optional<GText> readApplication(xcb_get_property_cookie_t cookie) {
    auto names = reply(xcb_get_property_reply(state().connection, cookie, nullptr));
    if (!names || names->type != XCB_ATOM_STRING || names->format != 8) return std::nullopt;
    std::string_view bytes(static_cast<const char*>(xcb_get_property_value(names.get())),
                           static_cast<size_t>(xcb_get_property_value_length(names.get())));
    auto instanceEnd = bytes.find('\0');
    auto className = bytes.substr(instanceEnd == std::string_view::npos ? bytes.size() : instanceEnd + 1);
    className = className.substr(0, className.find('\0'));
    return validText(className.data(), static_cast<gssize>(className.size()));
}

bool isNormal(xcb_get_property_cookie_t cookie) {
    const xcb_ewmh_connection_t& e = state().ewmh;
    auto types = atomList(cookie);
    return !types || types->empty() || listsAny(*types, {e._NET_WM_WINDOW_TYPE_NORMAL});
}

// The process id, the class and the window type go out together, since an observation
// runs at least once a second; the title with them only when it is known to be wanted.
ObservationRequests request(xcb_window_t window, bool withTitle) {
    State& s = state();
    ObservationRequests requests;
    requests.window = window;
    requests.pid = Pending(xcb_ewmh_get_wm_pid(&s.ewmh, window));
    requests.application = Pending(requestApplication(window));
    requests.type = Pending(xcb_ewmh_get_wm_window_type(&s.ewmh, window));
    if (withTitle) requests.title = Pending(requestTitle(window));
    return requests;
}

bool trackable(xcb_window_t window) { return window != XCB_WINDOW_NONE && window != state().root; }

// Reports the active window from what `requests` hold, asking for the rest; answers
// whether it read the window's title.
bool observe(ObservationRequests& requests, VeltoWantsTitle wantsTitle, VeltoWindowReported windowReported) {
    State& s = state();
    xcb_window_t window =
        (requests.active ? activeWindow(requests.active.take()) : activeWindow()).value_or(XCB_WINDOW_NONE);
    s.active = window;
    sharedActive.exchange(window);
    if (!trackable(window)) {
        windowReported(0, 0, nullptr, nullptr);
        return false;
    }
    if (requests.window != window) requests = request(window, false);

    uint32_t pid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(&s.ewmh, requests.pid.take(), &pid, nullptr)) pid = 0;
    auto processID = static_cast<int32_t>(pid);
    if (window == s.own || processID == getpid()) return false;

    // Its title changes and its destruction now reach the poll, for as long as it exists.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(s.connection, window, XCB_CW_EVENT_MASK, &mask);

    auto application = readApplication(requests.application.take());
    if (!application) {
        windowReported(0, 0, nullptr, nullptr);
        return false;
    }
    if (!wantsTitle(application->get())) {
        windowReported(window, processID, application->get(), nullptr);
        return false;
    }
    if (!isNormal(requests.type.take())) {
        windowReported(0, 0, nullptr, nullptr);
        return false;
    }
    velto::GText title = readTitle(window, requests.title ? requests.title.take() : requestTitle(window));
    windowReported(window, processID, application->get(), title.get());
    return true;
}

}  // namespace
}  // namespace velto::x11

using namespace velto::x11;

// The rule of what is read ahead, and when it is used, is beside ObservationRequests.
extern "C" void velto_observe(VeltoWantsTitle wantsTitle, VeltoWindowReported windowReported) {
    State& s = state();
    ObservationRequests requests = std::exchange(s.ahead, {});
    if (!requests.offered) requests = {};
    const bool titleRead = observe(requests, wantsTitle, windowReported);
    ObservationRequests next = trackable(s.active) ? request(s.active, titleRead) : ObservationRequests{};
    next.active = Pending(xcb_ewmh_get_active_window(&s.ewmh, s.screenNumber));
    s.ahead = std::move(next);
    xcb_flush(s.connection);
}

extern "C" bool velto_focused(uint32_t window) { return sharedActive.load() == window; }
