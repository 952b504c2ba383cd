// Passive grabs on the root window: Alt+[ and Alt+], and the mouse side buttons.

#include <gdk/gdk.h>

#include "desktop/x11_state.h"

namespace velto::x11 {
namespace {

constexpr uint32_t backKeysym = 0x5b, forwardKeysym = 0x5d;  // "[" and "]"
constexpr std::array<uint8_t, 2> sideButtons{8, 9};          // back, forward

// With and without CapsLock (Lock) and NumLock (Mod2), so that the locks do not
// disable the shortcuts.
constexpr std::array<uint16_t, 4> keyModifiers{XCB_MOD_MASK_1, XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK,
                                               XCB_MOD_MASK_1 | XCB_MOD_MASK_2,
                                               XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
constexpr std::array<uint16_t, 4> buttonModifiers{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                  XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Grabs are checked one at a time: an error means another client holds the combination.
bool succeeded(xcb_void_cookie_t cookie) { return !reply(xcb_request_check(state().connection, cookie)); }

// The keycode that gives the keysym without shift or group change; 0 when none does.
xcb_keycode_t plainKeycode(uint32_t keysym) {
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    if (!gdk_display_map_keyval(gdk_display_get_default(), keysym, &keys, &count)) return 0;
    GMemory<GdkKeymapKey> owner(keys);
    for (int i = 0; i < count; ++i)
        if (keys[i].group == 0 && keys[i].level == 0) return static_cast<xcb_keycode_t>(keys[i].keycode);
    return 0;
}

bool grabKey(xcb_keycode_t keycode) {
    State& s = state();
    for (uint16_t modifiers : keyModifiers)
        if (!succeeded(xcb_grab_key_checked(s.connection, 0, s.root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC)))
            return false;
    return true;
}

bool grabButton(uint8_t button) {
    State& s = state();
    for (uint16_t modifiers : buttonModifiers)
        if (!succeeded(xcb_grab_button_checked(
                s.connection, 0, s.root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, button, modifiers)))
            return false;
    return true;
}

}  // namespace

void releaseKeys() {
    State& s = state();
    for (xcb_keycode_t& keycode : s.keycodes) {
        if (keycode) xcb_ungrab_key(s.connection, keycode, s.root, XCB_MOD_MASK_ANY);
        keycode = 0;
    }
    xcb_flush(s.connection);
}

}  // namespace velto::x11

using namespace velto::x11;

extern "C" bool velto_shortcuts(bool enable) {
    releaseKeys();
    if (!enable) return true;
    State& s = state();
    for (size_t direction : {0, 1}) {
        s.keycodes[direction] = plainKeycode(direction == 0 ? backKeysym : forwardKeysym);
        if (!s.keycodes[direction] || !grabKey(s.keycodes[direction])) {
            releaseKeys();
            return false;
        }
    }
    return true;
}

extern "C" bool velto_mouse_buttons(bool back, bool forward) {
    State& s = state();
    bool allGrabbed = true;
    for (size_t i : {0, 1}) {
        bool wanted = i == 0 ? back : forward;
        if (wanted == s.buttons[i]) continue;
        if (wanted && grabButton(sideButtons[i])) {
            s.buttons[i] = true;
            continue;
        }
        // Not wanted, or a grab failed half way: none of its combinations stay grabbed.
        xcb_ungrab_button(s.connection, sideButtons[i], s.root, XCB_MOD_MASK_ANY);
        s.buttons[i] = false;
        if (wanted) allGrabbed = false;
    }
    xcb_flush(s.connection);
    return allGrabbed;
}
