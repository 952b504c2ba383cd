// The navigation keys and side buttons grabbed on the root window, pressed through
// XTest, and grabs that another client already holds.

#include <gdk/gdk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

using ::testing::ElementsAre;

// Drives the key and button grabs with real X input: xdotool presses, the fixture polls the
// desktop layer and keeps its back and forward actions, and a second X client tries to take the
// same grabs. X gives a key or button combination on a window to one client at a time, so that
// client's success or refusal shows whether the layer holds it. Tests that probe with the second
// client must release its grabs before the layer can take them. The last test does without the
// fixture, because it has to destroy the desktop before it probes.
const Action back{VeltoAction::back, 0}, forward{VeltoAction::forward, 0};
constexpr uint16_t alt = XCB_MOD_MASK_1, capsLock = XCB_MOD_MASK_LOCK, numLock = XCB_MOD_MASK_2;

// Takes the first keycode the current layout maps to the keyval, whatever its group and level, and
// gives 0 when there is none.
uint8_t keycodeOf(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    if (!gdk_display_map_keyval(gdk_display_get_default(), keyval, &keys, &count)) return 0;
    GMemory<GdkKeymapKey> owner(keys);
    return static_cast<uint8_t>(keys[0].keycode);
}

class Grabs : public ::testing::Test {
protected:
    ~Grabs() override { other.ungrabAll(); }

    // Polls until `count` navigation actions arrived (ticks and observations left out).
    std::vector<Action> navigation(size_t count) {
        std::vector<Action> seen;
        // The wait's result is ignored: if too few actions came, the short list fails the caller's
        // matcher. All actions of the last poll are kept, so the list can also be longer than
        // `count`.
        waitUntil([&] {
            for (const Action& action : desktop.poll())
                if (action == back || action == forward) seen.push_back(action);
            return seen.size() >= count;
        });
        return seen;
    }

    // Whether the other client can take every combination Velto would hold.
    bool keysFree() {
        desktop.syncLayer();  // the layer's unchecked ungrabs are done
        bool free = true;
        // Two keys times four lock states make eight combinations, because X matches a grab's
        // modifiers exactly: Alt with NumLock on is not Alt alone. The `| 0` promotes the uint16_t
        // constants to int, giving the braced list one type. The grab stands left of `&&`, so it
        // is tried even after another one failed.
        for (uint8_t key : {keycodeOf(GDK_KEY_bracketleft), keycodeOf(GDK_KEY_bracketright)})
            for (int locks : {0, capsLock | 0, numLock | 0, capsLock | numLock})
                free = other.grabKey(key, static_cast<uint16_t>(alt | locks)) && free;
        // Given back at once, or the layer's next velto_shortcuts(true) would be refused.
        other.ungrabAll();
        return free;
    }
    bool buttonFree(uint8_t button) {
        desktop.syncLayer();
        bool free = other.grabButton(button, 0);
        other.ungrabAll();
        return free;
    }

    StartedDesktop desktop;
    XClient other;
};

TEST_F(Grabs, AltBracketsReachThePollAsBackAndForwardWhateverTheLocks) {
    ASSERT_TRUE(velto_shortcuts(true));
    struct Locks {
        const char* what;
        const char* toggle;  // keys pressed before, and again after, to set the locks
        uint16_t mask;
    };
    for (const Locks& locks :
         {Locks{"no lock", "", 0}, Locks{"NumLock", "Num_Lock", numLock}, Locks{"CapsLock", "Caps_Lock", capsLock},
          Locks{"both", "Num_Lock Caps_Lock", numLock | capsLock}}) {
        SCOPED_TRACE(locks.what);
        std::string toggle = locks.toggle;
        if (!toggle.empty()) {
            ASSERT_TRUE(commandSucceeds("xdotool key " + toggle));
        }
        // The pointer query also returns the modifiers in force, which proves that the toggles
        // took effect before the brackets are pressed.
        auto pointer = reply(
            xcb_query_pointer_reply(other.connection(), xcb_query_pointer(other.connection(), other.root()), nullptr));
        ASSERT_TRUE(pointer);
        EXPECT_EQ(pointer->mask & (numLock | capsLock), locks.mask);

        ASSERT_TRUE(commandSucceeds("xdotool key alt+bracketleft alt+bracketright alt+bracketleft"));
        EXPECT_THAT(navigation(3), ElementsAre(back, forward, back));
        if (!toggle.empty()) {
            ASSERT_TRUE(commandSucceeds("xdotool key " + toggle));
        }
    }
    ASSERT_TRUE(commandSucceeds("xdotool key bracketleft ctrl+bracketright"));
    EXPECT_THAT(desktop.poll(), ::testing::Not(::testing::Contains(back)));
}

TEST_F(Grabs, EveryPressCountsRepeatedOnesIncluded) {
    ASSERT_TRUE(velto_shortcuts(true));
    // Held down, the server's key repeat presses it again and again.
    ASSERT_TRUE(commandSucceeds("xset r on"));
    // One keydown, released only after the wait for three actions, so the second and third can
    // only come from key repeat.
    ASSERT_TRUE(commandSucceeds("xdotool keydown alt+bracketleft"));
    auto repeated = navigation(3);
    ASSERT_TRUE(commandSucceeds("xdotool keyup alt+bracketleft"));
    EXPECT_GE(repeated.size(), 3u);
    EXPECT_THAT(repeated, ::testing::Each(back));
}

TEST_F(Grabs, KeyHeldByAnotherClientMakesShortcutsFailWithNothingGrabbed) {
    // One taken combination out of the eight is enough to fail the whole call. keysFree() then
    // shows that whatever was grabbed before the refusal was given back.
    ASSERT_TRUE(other.grabKey(keycodeOf(GDK_KEY_bracketright), alt | numLock));
    EXPECT_FALSE(velto_shortcuts(true));
    other.ungrabAll();
    EXPECT_TRUE(keysFree());

    ASSERT_TRUE(velto_shortcuts(true));
    EXPECT_FALSE(other.grabKey(keycodeOf(GDK_KEY_bracketleft), alt | capsLock | numLock));
    EXPECT_TRUE(velto_shortcuts(false));
    EXPECT_TRUE(keysFree());
}

TEST_F(Grabs, SideButtonHeldByAnotherClientIsRetriedOnTheNextCall) {
    ASSERT_TRUE(other.grabButton(9, 0));
    // Unlike the shortcuts, a refused button does not undo the other: the call returns false
    // because 9 is taken, yet a click on 8 already arrives as back.
    EXPECT_FALSE(velto_mouse_buttons(true, true));
    ASSERT_TRUE(commandSucceeds("xdotool click 8"));
    EXPECT_THAT(navigation(1), ElementsAre(back));

    other.ungrabAll();
    EXPECT_TRUE(velto_mouse_buttons(true, true));
    ASSERT_TRUE(commandSucceeds("xdotool click 9 click 8"));
    EXPECT_THAT(navigation(2), ElementsAre(forward, back));

    // The first argument stands for button 8 and the second for 9, so this call frees 9 and must
    // leave 8 held.
    EXPECT_TRUE(velto_mouse_buttons(true, false));
    EXPECT_TRUE(buttonFree(9));
    EXPECT_FALSE(buttonFree(8));
    EXPECT_TRUE(velto_mouse_buttons(false, false));
    EXPECT_TRUE(buttonFree(8));
}

TEST_F(Grabs, BracketOnlyOnAHigherLevelMakesShortcutsFail) {
    // On the German layout "[" and "]" need AltGr.
    ASSERT_TRUE(commandSucceeds("setxkbmap de"));
    auto onHigherLevel = [] {
        // GDK learns of a new layout from X events, so pending ones are handled before the keymap
        // is asked.
        while (g_main_context_iteration(nullptr, FALSE)) {}
        GdkKeymapKey* keys = nullptr;
        int count = 0;
        gdk_display_map_keyval(gdk_display_get_default(), GDK_KEY_bracketleft, &keys, &count);
        GMemory<GdkKeymapKey> owner(keys);
        // Group 0, level 0 is the key pressed without modifiers. With no mapping at all the range
        // is empty and `plain` is false, hence the separate check of `count`.
        bool plain =
            std::any_of(keys, keys + count, [](const GdkKeymapKey& k) { return k.group == 0 && k.level == 0; });
        return count > 0 && !plain;
    };
    bool changed = waitUntil(onHigherLevel);
    EXPECT_TRUE(changed);
    // A missed layout change must not end the test here: the layout belongs to the X server and
    // would outlast it, so the switch back to "us" below has to be reached.
    if (changed) {
        EXPECT_FALSE(velto_shortcuts(true));
    }
    ASSERT_TRUE(commandSucceeds("setxkbmap us"));
    // keysFree() looks up keycodes through GDK, which must have seen the US layout first.
    EXPECT_TRUE(waitUntil([&] { return !onHigherLevel(); }));
    EXPECT_TRUE(keysFree());
}

TEST(GrabsAfterStop, KeysAndButtonsAreReleased) {
    auto desktop = std::make_unique<StartedDesktop>();
    ASSERT_TRUE(velto_shortcuts(true));
    ASSERT_TRUE(velto_mouse_buttons(true, true));
    desktop->syncLayer();
    // No call turns the shortcuts or buttons off, so stopping the desktop alone has to release
    // them.
    desktop.reset();

    XClient other;
    EXPECT_TRUE(other.grabKey(keycodeOf(GDK_KEY_bracketleft), alt));
    EXPECT_TRUE(other.grabKey(keycodeOf(GDK_KEY_bracketright), alt | numLock));
    EXPECT_TRUE(other.grabButton(8, 0));
    EXPECT_TRUE(other.grabButton(9, capsLock | numLock));
}

}  // namespace
}  // namespace velto::test
