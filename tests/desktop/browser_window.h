#pragma once
// A browser's top-level window as the window manager and a shell extension see it: the
// managed window of its process, its title, its activation and keys typed into it.

#include <xcb/xcb.h>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {

// The first window of the window manager's client list whose _NET_WM_PID is `pid` and
// that is mapped; nothing while there is none.
inline std::optional<uint32_t> managedWindowOf(XClient& client, pid_t pid) {
    for (uint32_t window : client.cardinals(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
        auto owner = client.cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (!owner.empty() && owner[0] == static_cast<uint32_t>(pid) && client.viewable(window)) return window;
    }
    return std::nullopt;
}

// The window's _NET_WM_NAME, the title a shell shows; empty when it has none.
inline std::string windowTitle(XClient& client, uint32_t window) {
    auto value =
        reply(xcb_get_property_reply(client.connection(),
                                     xcb_get_property(client.connection(), 0, window, client.atom("_NET_WM_NAME"),
                                                      client.atom("UTF8_STRING"), 0, 4096),
                                     nullptr));
    if (!value || value->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                       static_cast<size_t>(xcb_get_property_value_length(value.get())));
}

// Types `keys` (xdotool's names, "ctrl+Tab") through XTest, so that they reach the
// window with the input focus as a user's would.
inline bool typeKeys(const std::string& keys) { return commandSucceeds("xdotool key " + keys); }

}  // namespace velto::test
