// Alt+digit through XTest into a real X window under openbox, and the tab request of
// shell mode.

// gtest first: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include "desktop/owned.h"
#include "desktop/velto_desktop.h"
#include "tests/desktop/restore_probe.h"
#include "tests/desktop/shared_desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <vector>

namespace velto::test {
namespace {

struct Key {
    bool press;
    KeySym keysym;
    bool alt;  // Mod1 in the event's state
    bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Key& key) {
    return out << (key.press ? "press " : "release ") << XKeysymToString(key.keysym) << (key.alt ? "+alt" : "");
}

template <DesktopOptions options>
class NumberedTabOn : public SharedDesktopTest<options> {
protected:
    static void SetUpTestSuite() {
        SharedDesktopTest<options>::SetUpTestSuite();
        if (options.windowManager) waitForWindowManagement();
    }

    // openbox names its check window before it handles map requests, and drops those
    // that come in between: map a probe window until openbox has mapped one.
    static void waitForWindowManagement() {
        Display* d = XOpenDisplay(nullptr);
        Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        waitUntil([&] {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(d, probe, &attributes) && attributes.map_state == IsViewable) return true;
            XMapWindow(d, probe);
            XSync(d, False);
            return false;
        });
        XDestroyWindow(d, probe);
        XCloseDisplay(d);
    }
    void SetUp() override {
        display.reset(XOpenDisplay(nullptr));
        ASSERT_TRUE(display);
        Display* d = display.get();
        // Keep the pointer out of the windows, so key events go to the focus window itself.
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 1279, 799);
        top = makeWindow(DefaultRootWindow(d), 300);
        child = makeWindow(top, 150);
        grandchild = makeWindow(child, 60);
        other = makeWindow(DefaultRootWindow(d), 100);
        XMapWindow(d, other);
        XMapSubwindows(d, top);
        XMapSubwindows(d, child);
        XMapWindow(d, top);
        XSync(d, False);
        // openbox focuses each new window; wait for that before moving the focus ourselves.
        ASSERT_TRUE(waitUntil([&] { return viewable(top) && viewable(other) && focus() != None; }));
        if (!options.windowManager) return;
        ASSERT_TRUE(waitUntil([&] { return focusOn(top); }));
    }

    void TearDown() override {
        if (!display) return;
        XDestroyWindow(display.get(), top);
        XDestroyWindow(display.get(), other);
        XSync(display.get(), False);
    }

    Window makeWindow(Window parent, unsigned size) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = KeyPressMask | KeyReleaseMask;
        return XCreateWindow(display.get(), parent, 10, 10, size, size, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWEventMask, &attributes);
    }
    bool viewable(Window window) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display.get(), window, &attributes) && attributes.map_state == IsViewable;
    }
    Window focus() {
        Window focused;
        int revert;
        XGetInputFocus(display.get(), &focused, &revert);
        return focused;
    }
    bool focusOn(Window window) {
        XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
        XSync(display.get(), False);
        return focus() == window;
    }

    // The key events that reached the test's windows so far. The restore's connection
    // is closed (and so synchronised) before velto_numbered_tab returns, so one round
    // trip here is enough to have all of them queued.
    std::vector<Key> keys() {
        XSync(display.get(), False);
        std::vector<Key> seen;
        XEvent event;
        while (XCheckMaskEvent(display.get(), KeyPressMask | KeyReleaseMask, &event))
            seen.push_back({event.type == KeyPress, XLookupKeysym(&event.xkey, 0), (event.xkey.state & Mod1Mask) != 0});
        return seen;
    }

    // Presses (and for the locks also releases, to switch them on) a modifier key.
    void fakeKey(KeySym keysym, bool press) {
        XTestFakeKeyEvent(display.get(), XKeysymToKeycode(display.get(), keysym), press, CurrentTime);
        XSync(display.get(), False);
    }

    std::unique_ptr<Display, Releaser<XCloseDisplay>> display;
    Window top = 0, child = 0, grandchild = 0, other = 0;
    RestoreProbe probe;
};

using NumberedTab = NumberedTabOn<DesktopOptions{.accessibility = false}>;
// openbox hands a focus left on the root straight back to a window, so the root can keep
// the focus only on a desktop without a window manager.
using NumberedTabUnmanaged = NumberedTabOn<DesktopOptions{.windowManager = false, .accessibility = false}>;

const std::vector<Key> altThree = {
    {true, XK_Alt_L, false}, {true, XK_3, true}, {false, XK_3, true}, {false, XK_Alt_L, true}};

TEST_F(NumberedTab, PressesAltDigitIntoTheFocusedWindowOrItsDirectChild) {
    EXPECT_TRUE(velto_numbered_tab(3, probe.request(top)));
    EXPECT_EQ(keys(), altThree);

    ASSERT_TRUE(focusOn(child));
    EXPECT_TRUE(velto_numbered_tab(3, probe.request(top)));
    EXPECT_EQ(keys(), altThree);
    EXPECT_TRUE(probe.requestedTabs.empty());
}

TEST_F(NumberedTab, SendsNothingWhenTheFocusIsOnAGrandchildOrAnotherWindow) {
    ASSERT_TRUE(focusOn(grandchild));
    EXPECT_FALSE(velto_numbered_tab(3, probe.request(top)));
    ASSERT_TRUE(focusOn(other));
    EXPECT_FALSE(velto_numbered_tab(3, probe.request(top)));
    EXPECT_EQ(keys(), std::vector<Key>{});
}

TEST_F(NumberedTabUnmanaged, SendsNothingWhenTheFocusIsOnTheRoot) {
    ASSERT_TRUE(focusOn(PointerRoot));
    EXPECT_FALSE(velto_numbered_tab(3, probe.request(top)));
    EXPECT_EQ(keys(), std::vector<Key>{});
    // The same desktop still sends into the window once it has the focus.
    ASSERT_TRUE(focusOn(top));
    EXPECT_TRUE(velto_numbered_tab(3, probe.request(top)));
    EXPECT_EQ(keys(), altThree);
}

TEST_F(NumberedTab, HeldModifiersStopItButTheLocksDoNot) {
    struct Case {
        KeySym modifier;
        bool lock;  // toggled by press and release
        bool sent;
    };
    for (Case c : {Case{XK_Shift_L, false, false}, Case{XK_Control_L, false, false}, Case{XK_Alt_L, false, false},
                   Case{XK_Super_L, false, false}, Case{XK_Caps_Lock, true, true}, Case{XK_Num_Lock, true, true}}) {
        SCOPED_TRACE(XKeysymToString(c.modifier));
        fakeKey(c.modifier, true);
        if (c.lock) fakeKey(c.modifier, false);
        keys();
        EXPECT_EQ(velto_numbered_tab(3, probe.request(top)), c.sent);
        std::vector<Key> seen = keys();
        EXPECT_EQ(seen.size(), c.sent ? 4u : 0u);
        if (c.lock) fakeKey(c.modifier, true);
        fakeKey(c.modifier, false);
        keys();
    }
}

TEST_F(NumberedTab, TabNumbersOutsideOneToNineAndInactiveRestoresSendNothing) {
    EXPECT_FALSE(velto_numbered_tab(0, probe.request(top)));
    EXPECT_FALSE(velto_numbered_tab(10, probe.request(top)));
    EXPECT_FALSE(velto_numbered_tab(10, probe.request(0)));
    EXPECT_EQ(probe.isActiveAsked, 0);

    probe.activeCalls = 0;
    EXPECT_FALSE(velto_numbered_tab(3, probe.request(top)));
    // Active at the start but no longer once the server is held.
    probe.isActiveAsked = 0;
    probe.activeCalls = 1;
    EXPECT_FALSE(velto_numbered_tab(3, probe.request(top)));
    EXPECT_EQ(probe.isActiveAsked, 2);
    EXPECT_EQ(keys(), std::vector<Key>{});
    EXPECT_TRUE(probe.requestedTabs.empty());
}

TEST_F(NumberedTab, WithoutAWindowAsksTheShellExtension) {
    EXPECT_TRUE(velto_numbered_tab(9, probe.request(0)));
    probe.requestTabAnswer = false;
    EXPECT_FALSE(velto_numbered_tab(1, probe.request(0)));
    probe.activeCalls = 0;
    EXPECT_FALSE(velto_numbered_tab(2, probe.request(0)));
    EXPECT_EQ(probe.requestedTabs, (std::vector<int32_t>{9, 1}));
    EXPECT_EQ(keys(), std::vector<Key>{});
}

}  // namespace
}  // namespace velto::test
