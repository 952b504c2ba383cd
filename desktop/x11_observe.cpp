// Following the active window: what velto_observe reports and velto_focused answers.

#include <unistd.h>
#include <algorithm>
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

// The process id, the class and the window type go out together: one wait for all three,
// since this runs at least once a second. The title is asked for with them only when read
// ahead for a window whose application wants it; otherwise only once the application is
// known to want it, so an excluded application's title never reaches this process.
ObservationAhead request(xcb_window_t window, bool withTitle) {
    State& s = state();
    ObservationAhead requests;
    requests.sent = true;
    requests.window = window;
    requests.pid = xcb_ewmh_get_wm_pid(&s.ewmh, window);
    requests.application = requestApplication(window);
    requests.type = xcb_ewmh_get_wm_window_type(&s.ewmh, window);
    if (withTitle) requests.title = requestTitle(window);
    return requests;
}

// The request, for reading its reply; it is no longer the requests' to discard.
xcb_get_property_cookie_t take(ObservationAhead::Request& request) { return *std::exchange(request, std::nullopt); }

// Drops the replies of every request not taken.
void discard(ObservationAhead& requests) {
    for (auto* request : {&requests.active, &requests.pid, &requests.application, &requests.type, &requests.title})
        if (*request) xcb_discard_reply(state().connection, take(*request).sequence);
    requests = {};
}

// Whatever an observation leaves unread goes when it returns.
struct Unread {
    ObservationAhead& requests;
    ~Unread() { discard(requests); }
};

}  // namespace

void readObservationAhead() {
    State& s = state();
    dropObservationAhead();
    if (!std::exchange(s.observed, false)) return;
    const bool none = s.active == XCB_WINDOW_NONE || s.active == s.root;
    // The application is the one the last observation read for this window; asked again
    // now, so that one excluded since is not asked for its title.
    const bool withTitle = !none && s.wantsTitle && !s.application.empty() && s.wantsTitle(s.application.c_str());
    ObservationAhead ahead;
    if (!none) ahead = request(s.active, withTitle);
    ahead.sent = true;
    ahead.active = xcb_ewmh_get_active_window(&s.ewmh, s.screenNumber);
    s.ahead = ahead;
    xcb_flush(s.connection);
}

void dropObservationAhead() { discard(state().ahead); }

}  // namespace velto::x11

using namespace velto::x11;

extern "C" void velto_observe(VeltoWantsTitle wantsTitle, VeltoWindowReported windowReported) {
    State& s = state();
    s.observed = true;
    ObservationAhead requests = s.ahead.usable ? std::exchange(s.ahead, {}) : ObservationAhead{};
    const Unread unread{requests};
    xcb_window_t window =
        (requests.active ? activeWindow(take(requests.active)) : activeWindow()).value_or(XCB_WINDOW_NONE);
    s.active = window;
    s.application.clear();
    sharedActive.exchange(window);
    if (window == XCB_WINDOW_NONE || window == s.root) return windowReported(0, 0, nullptr, nullptr);
    if (requests.window != window) {
        discard(requests);
        requests = request(window, false);
    }

    uint32_t pid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(&s.ewmh, take(requests.pid), &pid, nullptr)) pid = 0;
    auto processID = static_cast<int32_t>(pid);
    if (window == s.own || processID == getpid()) return;

    // Its title changes and its destruction now reach the poll, for as long as it exists.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(s.connection, window, XCB_CW_EVENT_MASK, &mask);

    auto application = readApplication(take(requests.application));
    const bool titleWanted = application && wantsTitle(application->get());
    s.wantsTitle = wantsTitle;
    s.application = application ? application->get() : "";
    if (!application) return windowReported(0, 0, nullptr, nullptr);
    if (!titleWanted) return windowReported(window, processID, application->get(), nullptr);
    if (!isNormal(take(requests.type))) return windowReported(0, 0, nullptr, nullptr);
    velto::GText title = readTitle(window, requests.title ? take(requests.title) : requestTitle(window));
    windowReported(window, processID, application->get(), title.get());
}

extern "C" bool velto_focused(uint32_t window) { return sharedActive.load() == window; }
