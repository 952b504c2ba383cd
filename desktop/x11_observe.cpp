// Following the active window: what velto_observe reports and velto_focused answers.

#include <unistd.h>
#include <algorithm>
#include <optional>
#include <string>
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

// A property request whose reply is read at most once; one that goes unread has its
// reply discarded, so that nothing of it stays in the connection's queue.
class Pending {
public:
    Pending() = default;
    explicit Pending(xcb_get_property_cookie_t cookie) : cookie_(cookie) {}
    Pending(Pending&& other) noexcept : cookie_(std::exchange(other.cookie_, std::nullopt)) {}
    Pending& operator=(Pending&& other) noexcept {
        discard();
        cookie_ = std::exchange(other.cookie_, std::nullopt);
        return *this;
    }
    ~Pending() { discard(); }

    explicit operator bool() const { return cookie_.has_value(); }
    xcb_get_property_cookie_t take() { return *std::exchange(cookie_, std::nullopt); }

private:
    void discard() {
        if (cookie_) xcb_discard_reply(state().connection, take().sequence);
    }
    std::optional<xcb_get_property_cookie_t> cookie_;
};

// What an observation reads of one window, asked for together.
struct WindowReads {
    xcb_window_t window = XCB_WINDOW_NONE;
    Pending pid, application, type;
    Pending title;  // _NET_WM_NAME, only when asked for with the others
};

WindowReads request(xcb_window_t window, bool withTitle) {
    State& s = state();
    WindowReads reads{window, Pending(xcb_ewmh_get_wm_pid(&s.ewmh, window)), Pending(requestApplication(window)),
                      Pending(xcb_ewmh_get_wm_window_type(&s.ewmh, window)), Pending()};
    if (withTitle) reads.title = Pending(requestTitle(window));
    return reads;
}

bool trackable(xcb_window_t window) { return window != XCB_WINDOW_NONE && window != state().root; }

}  // namespace
}  // namespace velto::x11

using namespace velto::x11;

// An observation runs at least once a second and waits for the X server once: its
// requests go out in one batch. Beside the active window's own request, the batch asks
// for the reads of the window the last observation found active, since that window is
// nearly always still the active one. The batch holds that window's title only when its
// application, as last read, wants titles when asked now, so no request ever names the
// title of an application whose titles are not wanted. When another window turns out to
// be active, the batch's reads are discarded and that window's are asked for: the waits
// a change of the active window costs.
extern "C" void velto_observe(VeltoWantsTitle wantsTitle, VeltoWindowReported windowReported) {
    State& s = state();
    const std::string guessed = std::exchange(s.application, {});
    const bool guessWanted = !guessed.empty() && wantsTitle(guessed.c_str());
    Pending active(xcb_ewmh_get_active_window(&s.ewmh, s.screenNumber));
    WindowReads reads = trackable(s.active) ? request(s.active, guessWanted) : WindowReads{};

    xcb_window_t window = activeWindow(active.take()).value_or(XCB_WINDOW_NONE);
    s.active = window;
    sharedActive.exchange(window);
    if (!trackable(window)) return windowReported(0, 0, nullptr, nullptr);
    if (reads.window != window) reads = request(window, false);

    uint32_t pid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(&s.ewmh, reads.pid.take(), &pid, nullptr)) pid = 0;
    auto processID = static_cast<int32_t>(pid);
    if (window == s.own || processID == getpid()) return;

    // Its title changes and its destruction now reach the poll, for as long as it exists.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(s.connection, window, XCB_CW_EVENT_MASK, &mask);

    auto application = readApplication(reads.application.take());
    if (!application) return windowReported(0, 0, nullptr, nullptr);
    s.application = application->get();
    // An application is asked once an observation.
    const bool titleWanted = s.application == guessed ? guessWanted : wantsTitle(application->get());
    if (!titleWanted) return windowReported(window, processID, application->get(), nullptr);
    if (!isNormal(reads.type.take())) return windowReported(0, 0, nullptr, nullptr);
    velto::GText title = readTitle(window, reads.title ? reads.title.take() : requestTitle(window));
    windowReported(window, processID, application->get(), title.get());
}

extern "C" bool velto_focused(uint32_t window) { return sharedActive.load() == window; }
