// The module state and the property readers that several X operations share.

#include "desktop/x11_state.h"

#include <algorithm>

namespace velto::x11 {

// Built on the first call; desktop_stop assigns a fresh State over the same object, so references
// stay valid.
State& state() {
    static State instance;
    return instance;
}

std::atomic<uint32_t> sharedActive{0};

Pending& Pending::operator=(Pending&& other) noexcept {
    if (this != &other) {
        // Gives up the request held so far before taking the other's, so clearing `ahead` must
        // come before xcb_disconnect.
        discard();
        cookie_ = std::exchange(other.cookie_, std::nullopt);
    }
    return *this;
}

void Pending::discard() {
    // take() empties cookie_, so a later discard, such as the destructor's, does nothing.
    if (cookie_) xcb_discard_reply(state().connection, take().sequence);
}

std::optional<xcb_window_t> activeWindow() {
    State& s = state();
    return activeWindow(xcb_ewmh_get_active_window(&s.ewmh, s.screenNumber));
}

std::optional<xcb_window_t> activeWindow(xcb_get_property_cookie_t cookie) {
    xcb_window_t window = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(&state().ewmh, cookie, &window, nullptr)) return std::nullopt;
    // A property that holds 0 comes back as XCB_WINDOW_NONE, distinct from nullopt for a failed
    // read.
    return window;
}

std::optional<std::vector<xcb_atom_t>> atomList(xcb_get_property_cookie_t cookie) {
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_atoms_reply(&state().ewmh, cookie, &atoms, nullptr)) return std::nullopt;
    // Copied because atoms.atoms points into the reply that the wipe frees.
    std::vector<xcb_atom_t> result(atoms.atoms, atoms.atoms + atoms.atoms_len);
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return result;
}

bool listsAny(const std::vector<xcb_atom_t>& atoms, std::initializer_list<xcb_atom_t> wanted) {
    // One shared atom is enough; an empty list on either side gives false.
    return std::ranges::any_of(atoms, [&](xcb_atom_t atom) { return std::ranges::find(wanted, atom) != wanted.end(); });
}

}  // namespace velto::x11
