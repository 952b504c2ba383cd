// The status items on a private session bus, against a watcher and a host of the test's
// own: registration, clicks, properties, the interface, the icons and their updates,
// withdrawal, and the desktop test that decides whether the items are used at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

#include "desktop/status_items_internal.h"
#include "tests/desktop/shared_desktop.h"
#include "tests/desktop/status_items_bus.h"
#include "tests/harness/test_files.h"

namespace velto::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Alpha values the icon probes expect: drawn at full strength, drawn dimmed, not drawn. The dimmed
// one is 0.39 * 255 = 99.45, rounded to 99.
const int full = 255;
const int dimmed = static_cast<int>(std::lround(0.39 * 255));
const int none = 0;

// Starts the items on the process's shared session connection, while the host and watcher use
// connections of their own. The environment names Tarnix because topbar_start declines on other
// desktops. A test that calls topbar_start or topbar_stop itself must keep `started` in step,
// since TearDown relies on it.
class StatusItems
    : public SharedDesktopTest<DesktopOptions{.x = false, .windowManager = false, .accessibility = false}> {
protected:
    void SetUp() override { clicks.clear(); }

    void TearDown() override {
        // False when the test started nothing, saw the start refused, or stopped the items itself.
        // There is then no icon to read and nothing to stop.
        if (!started) return;
        // Later tests in this process expect the state the items start with.
        topbar_update(false, false, false);
        // Back and Forward change only after a debounce, so the reset has to be seen in the icons
        // before the items stop. Point 24,15 lies on both chevrons. Point 24,24 is drawn in the
        // normal History icon and empty in the paused one, so full alpha there means the pause is
        // over.
        EXPECT_TRUE(spinUntil([&] {
            return alphaAt(backItem, 24, 15) == dimmed && alphaAt(forwardItem, 24, 15) == dimmed &&
                   alphaAt(historyItem, 24, 24) == full;
        }));
        topbar_stop();
    }

    void start() {
        // A failed ASSERT returns from this helper only, leaving `started` false; the calling test
        // carries on.
        ASSERT_TRUE(topbar_start(bus.get(), recordClick));
        started = true;
    }

    // The items started and announced to a fresh watcher.
    void startRegistered() {
        watcher.emplace();
        start();
        // Both contexts have to run here: the items send from the default one, and the watcher
        // records in the peers' one.
        ASSERT_TRUE(spinUntil([&] { return watcher->registrations.size() == 3; }));
    }

    int alphaAt(const ItemName& item, int x, int y) {
        // The property value is a temporary that lives until the end of this expression, which is
        // long enough because pixelAt returns its four bytes by value.
        return pixelAt(host.property(item.busName, item.path, "IconPixmap").get(), x, y).alpha;
    }

    bool nameOwned(const std::string& name) { return !ownerOf(host.connection(), name).empty(); }

    // No name, no object and no announcement is left of the items.
    void expectWithdrawn() {
        // The bus is asked again until all three names are free, because a release may reach it
        // some time after the call that caused it.
        EXPECT_TRUE(spinUntil([&] {
            return !nameOwned(backItem.busName) && !nameOwned(historyItem.busName) && !nameOwned(forwardItem.busName);
        }));
        // The well-known names are gone by now, so the call goes to the connection's unique name.
        // GDBus answers Introspect even for a path with no object, so a reply is required and only
        // the item interface must be missing from it.
        for (const ItemName& item : allItems) {
            auto [reply, error] =
                host.call(itemsName, item.path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
            ASSERT_TRUE(reply) << error;
            const char* xml = nullptr;
            g_variant_get(reply.get(), "(&s)", &xml);
            EXPECT_THAT(xml, ::testing::Not(HasSubstr("org.kde.StatusNotifierItem"))) << item.path;
        }
    }

    ScopedEnvironment session{"XDG_SESSION_DESKTOP", "Tarnix"};
    ScopedEnvironment current{"XDG_CURRENT_DESKTOP", std::nullopt};
    Ref<GDBusConnection> bus = ref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    const std::string itemsName = g_dbus_connection_get_unique_name(bus.get());
    std::optional<Watcher> watcher;
    Host host;
    bool started = false;
};

// Each announcement is the bus name with the object path directly behind it, in the order Back,
// History, Forward. The tests compare the order too.
const std::vector<std::string> announcements = {
    "com.quorvane.Velto.Back/StatusNotifierItem/Back",
    "com.quorvane.Velto.History/StatusNotifierItem/History",
    "com.quorvane.Velto.Forward/StatusNotifierItem/Forward",
};

TEST_F(StatusItems, AnnouncedOnceAllNamesAreOwnedAndAgainToAWatcherThatComesBack) {
    watcher.emplace();
    // Another connection holds Forward's name: the items wait in its queue.
    auto taken = busCall(host.connection(), "RequestName", g_variant_new("(su)", forwardItem.busName.c_str(), 0u));
    ASSERT_TRUE(taken);
    start();
    // Waiting for the other two names shows the items are up and held back by Forward alone.
    // Without it, the empty list below could merely mean that nothing had happened yet.
    ASSERT_TRUE(spinUntil([&] {
        return ownerOf(host.connection(), backItem.busName) == itemsName &&
               ownerOf(host.connection(), historyItem.busName) == itemsName;
    }));
    spinFor(300ms);
    EXPECT_THAT(watcher->registrations, IsEmpty());

    // Releasing the name lets the bus pass it to the next in its queue, which completes the set of
    // three.
    busCall(host.connection(), "ReleaseName", g_variant_new("(s)", forwardItem.busName.c_str()));
    // The wait accepts three or more, and the extra 200 ms lets a repeated announcement arrive, so
    // the exact comparison below would catch a duplicate.
    ASSERT_TRUE(spinUntil([&] { return watcher->registrations.size() >= 3; }));
    spinFor(200ms);
    EXPECT_EQ(watcher->registrations, announcements);
    EXPECT_THAT(watcher->senders, ElementsAre(itemsName, itemsName, itemsName));

    // Closing the old watcher's connection makes the watcher name vanish and come back with a new
    // owner. The new watcher's list starts empty, so what it holds was sent to it.
    watcher.reset();
    watcher.emplace();
    ASSERT_TRUE(spinUntil([&] { return watcher->registrations.size() >= 3; }));
    spinFor(200ms);
    EXPECT_EQ(watcher->registrations, announcements);
}

// A GPrintFunc gets no user data, so the handler finds its list through this pointer. It points at
// a local of the test and is valid only while that test runs.
std::vector<std::string>* printed = nullptr;
void recordPrinted(const char* text) { printed->push_back(text); }

TEST_F(StatusItems, ANameAnotherClientHoldsIsNamedOnStandardError) {
    watcher.emplace();
    ASSERT_TRUE(busCall(host.connection(), "RequestName", g_variant_new("(su)", backItem.busName.c_str(), 0u)));
    std::vector<std::string> lines;
    printed = &lines;
    GPrintFunc previous = g_set_printerr_handler(recordPrinted);
    start();
    // EXPECT rather than ASSERT between installing and restoring the handler: an early return
    // would leave it writing to a list that no longer exists.
    EXPECT_TRUE(spinUntil([&] {
        return ownerOf(host.connection(), historyItem.busName) == itemsName &&
               ownerOf(host.connection(), forwardItem.busName) == itemsName;
    }));
    spinFor(300ms);
    g_set_printerr_handler(previous);
    // Exactly one line is expected, so the two names that were obtained must print nothing.
    EXPECT_THAT(lines, ElementsAre("Velto could not own the bus name com.quorvane.Velto.Back (another client may "
                                   "hold it); its status items stay hidden until it can.\n"));
    EXPECT_THAT(watcher->registrations, IsEmpty());

    busCall(host.connection(), "ReleaseName", g_variant_new("(s)", backItem.busName.c_str()));
    EXPECT_TRUE(spinUntil([&] { return watcher->registrations.size() == 3; })) << "announced once the name came";
}

// Activate hands on the item's own number: 0 for Back, 1 for History, 2 for Forward. The other two
// methods hand on 1, History's number, whichever item was clicked.
TEST_F(StatusItems, EveryClickIsAnsweredEmptyAndHandedOn) {
    startRegistered();
    struct Case {
        ItemName item;
        const char* method;
        int32_t handed;
    };
    const Case cases[] = {
        {backItem, "Activate", 0},
        {historyItem, "Activate", 1},
        {forwardItem, "Activate", 2},
        {backItem, "SecondaryActivate", 1},
        {historyItem, "SecondaryActivate", 1},
        {forwardItem, "SecondaryActivate", 1},
        {backItem, "ContextMenu", 1},
        {historyItem, "ContextMenu", 1},
        {forwardItem, "ContextMenu", 1},
    };
    // Grows with each case and is compared whole, so a lost, doubled or reordered click shows up.
    // After the fourth case it is 0, 1, 2, 1.
    std::vector<int32_t> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.path + " " + c.method);
        auto reply = host.click(c.item.busName, c.item.path, c.method);
        ASSERT_TRUE(reply);
        EXPECT_STREQ(g_variant_get_type_string(reply.get()), "()");
        expected.push_back(c.handed);
        // Nothing spins between the reply and this check, so the handler must have run by the time
        // the host has the answer.
        EXPECT_EQ(clicks, expected);
    }
}

// Gives a marker text for a value of another type, so the comparison fails with a readable
// message. The result is a copy and may outlive the value.
std::string stringProperty(GVariant* value) {
    return g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "(not a string)";
}

TEST_F(StatusItems, PropertiesAndInterfaceAsAHostReadsThem) {
    startRegistered();
    const std::pair<ItemName, const char*> titles[] = {
        {backItem, "Velto \u2014 Back"},
        {historyItem, "Velto \u2014 Window history"},
        {forwardItem, "Velto \u2014 Forward"},
    };
    for (const auto& [item, title] : titles) {
        SCOPED_TRACE(item.path);
        const std::pair<const char*, std::string> texts[] = {
            {"Id", item.busName}, {"Title", title},      {"Status", "Active"}, {"Category", "ApplicationStatus"},
            {"IconName", ""},     {"IconThemePath", ""},
        };
        for (const auto& [name, value] : texts)
            EXPECT_EQ(stringProperty(host.property(item.busName, item.path, name).get()), value) << name;
        auto isMenu = host.property(item.busName, item.path, "ItemIsMenu");
        ASSERT_TRUE(g_variant_is_of_type(isMenu.get(), G_VARIANT_TYPE_BOOLEAN));
        EXPECT_FALSE(g_variant_get_boolean(isMenu.get()));

        auto pixmap = host.property(item.busName, item.path, "IconPixmap");
        ASSERT_STREQ(g_variant_get_type_string(pixmap.get()), "a(iiay)");
        ASSERT_EQ(g_variant_n_children(pixmap.get()), 1u);
        gint32 width = 0, height = 0;
        Owned<GVariant> pixels;
        {
            // The @ay format hands out a new reference through a raw pointer, which own() then
            // takes over.
            GVariant* raw = nullptr;
            g_variant_get_child(pixmap.get(), 0, "(ii@ay)", &width, &height, &raw);
            pixels = own(raw);
        }
        EXPECT_EQ(width, 48);
        EXPECT_EQ(height, 48);
        // 48 * 48 pixels of four bytes each make 9216.
        EXPECT_EQ(g_variant_get_size(pixels.get()), 9216u);

        // The write must fail, and Title is read again afterwards to show that the attempt left no
        // trace.
        auto [set, error] =
            host.call(item.busName, item.path, "org.freedesktop.DBus.Properties", "Set",
                      g_variant_new("(ssv)", "org.kde.StatusNotifierItem", "Title", g_variant_new_string("changed")));
        EXPECT_FALSE(set) << "a property was written";
        EXPECT_EQ(stringProperty(host.property(item.busName, item.path, "Title").get()), title);

        auto [introspected, failure] =
            host.call(item.busName, item.path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
        ASSERT_TRUE(introspected) << failure;
        const char* xml = nullptr;
        g_variant_get(introspected.get(), "(&s)", &xml);
        // The interface looked up below belongs to this node, so the node has to stay alive while
        // its methods, properties and signals are read.
        auto node = own(g_dbus_node_info_new_for_xml(xml, nullptr));
        ASSERT_TRUE(node);
        GDBusInterfaceInfo* interface = g_dbus_node_info_lookup_interface(node.get(), "org.kde.StatusNotifierItem");
        ASSERT_TRUE(interface);
        std::vector<std::string> methods, properties, signals;
        // Joins the argument types of a null-terminated list, which may itself be null when there
        // are no arguments. Two int arguments give "(ii)", none give "()".
        auto signature = [](GDBusArgInfo** args) {
            std::string text;
            for (GDBusArgInfo** arg = args; arg && *arg; ++arg) text += (*arg)->signature;
            return "(" + text + ")";
        };
        for (GDBusMethodInfo** m = interface->methods; m && *m; ++m)
            methods.push_back((*m)->name + signature((*m)->in_args) + "->" + signature((*m)->out_args));
        // Only a property whose flags are exactly READABLE counts as "read"; one that can also be
        // written becomes "other access" and fails the comparison.
        for (GDBusPropertyInfo** p = interface->properties; p && *p; ++p)
            properties.push_back(std::string((*p)->name) + " " + (*p)->signature +
                                 ((*p)->flags == G_DBUS_PROPERTY_INFO_FLAGS_READABLE ? " read" : " other access"));
        for (GDBusSignalInfo** s = interface->signals; s && *s; ++s)
            signals.push_back((*s)->name + signature((*s)->args));
        EXPECT_THAT(methods, ElementsAre("Activate(ii)->()", "SecondaryActivate(ii)->()", "ContextMenu(ii)->()"));
        EXPECT_THAT(properties,
                    ElementsAre("Id s read", "Title s read", "Status s read", "Category s read", "IconName s read",
                                "IconThemePath s read", "ItemIsMenu b read", "IconPixmap a(iiay) read"));
        EXPECT_THAT(signals, ElementsAre("NewIcon()"));
    }
}

// One point of an item's icon and the alpha expected there.
struct Probe {
    ItemName item;
    int x, y, alpha;
};

TEST_F(StatusItems, IconsShowEachItemsGlyphAndState) {
    startRegistered();
    struct Stage {
        const char* what;
        bool canBack, canForward, paused;
        // A set, because neither the order of the signals nor a repeat matters here.
        std::set<std::string> newIcons;  // paths the change announces
        std::vector<Probe> probes;
    };
    // The stages run in order on the same items, each starting from the state the one before left.
    // The last ends the pause and enables both directions, so all three icons change, while
    // pausing touches only History.
    const Stage stages[] = {
        {"at start",
         false,
         false,
         false,
         {},
         {
             // Back: dimmed chevron pointing left; nothing right of it or in the corners.
             {backItem, 24, 15, dimmed},
             {backItem, 17, 24, dimmed},
             {backItem, 31, 24, none},
             {backItem, 40, 24, none},
             {backItem, 0, 0, none},
             {backItem, 47, 47, none},
             // Forward: the mirror image.
             {forwardItem, 24, 15, dimmed},
             {forwardItem, 31, 24, dimmed},
             {forwardItem, 17, 24, none},
             {forwardItem, 8, 24, none},
             // History: the doubled-back path with its two end dots, at full strength.
             {historyItem, 24, 6, full},
             {historyItem, 5, 15, full},
             {historyItem, 24, 24, full},
             {historyItem, 43, 33, full},
             {historyItem, 34, 6, full},
             {historyItem, 14, 42, full},
             {historyItem, 24, 15, none},
             {historyItem, 24, 33, none},
         }},
        {"paused",
         false,
         false,
         true,
         {historyItem.path},
         {
             {historyItem, 16, 24, full},
             {historyItem, 32, 24, full},
             {historyItem, 16, 14, full},
             {historyItem, 32, 34, full},
             {historyItem, 24, 24, none},
             {historyItem, 16, 9, none},
             {historyItem, 24, 6, none},
         }},
        {"back and forward possible",
         true,
         true,
         false,
         {historyItem.path, backItem.path, forwardItem.path},
         {
             {backItem, 24, 15, full},
             {backItem, 17, 24, full},
             {forwardItem, 31, 24, full},
             {historyItem, 24, 24, full},
             {historyItem, 16, 14, none},
         }},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.what);
        // Cleared before the update, so the paths gathered below belong to this stage alone.
        host.newIcons.clear();
        topbar_update(stage.canBack, stage.canForward, stage.paused);
        auto announced = [&] {
            std::set<std::string> paths;
            for (const auto& signal : host.newIcons) paths.insert(signal.path);
            return paths;
        };
        // Pausing shows at once but Back and Forward only after their debounce, so the wait is for
        // the whole set. A path that does not belong keeps the sets unequal until the timeout. In
        // the first stage the expected set is empty and matches straight away.
        EXPECT_TRUE(spinUntil([&] { return announced() == stage.newIcons; }));
        for (const Probe& probe : stage.probes) {
            Pixel pixel =
                pixelAt(host.property(probe.item.busName, probe.item.path, "IconPixmap").get(), probe.x, probe.y);
            SCOPED_TRACE(probe.item.path + " at " + std::to_string(probe.x) + "," + std::to_string(probe.y));
            // Alpha may be off by one from rounding. The colours are then compared with the alpha
            // actually read: a dimmed pixel of 99 must be 99 in all four bytes.
            EXPECT_NEAR(pixel.alpha, probe.alpha, 1);
            // Premultiplied white: every colour as strong as the alpha.
            EXPECT_EQ(pixel, (Pixel{pixel.alpha, pixel.alpha, pixel.alpha, pixel.alpha}));
        }
    }
}

// Cairo keeps an ARGB32 pixel as one 32-bit number in the machine's byte order, while the pixmap
// holds alpha, red, green, blue as separate bytes. On a little-endian machine 0xFFFF0000 lies in
// memory as 00 00 FF FF and must come out as FF FF 00 00.
TEST(StatusIconPixels, StoredAlphaRedGreenBlue) {
    auto image = own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1));
    // Cairo requires a flush before its pixels are touched directly and mark_dirty after they were
    // written.
    cairo_surface_flush(image.get());
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image.get()));
    row[0] = 0xFFFF0000;  // opaque red
    // Four different channel values, 80 00 20 40, so any two of them swapped would be noticed.
    row[1] = 0x80002040;  // half-transparent dark blue, premultiplied
    cairo_surface_mark_dirty(image.get());
    auto pixmap = status_items::pixmapOf(image.get());
    gint32 width = 0, height = 0;
    g_variant_get_child(pixmap.get(), 0, "(ii@ay)", &width, &height, nullptr);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(pixelAt(pixmap.get(), 0, 0), (Pixel{0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(pixelAt(pixmap.get(), 1, 0), (Pixel{0x80, 0x00, 0x20, 0x40}));
}

// Unlike Back and Forward, the pause has no debounce: its signal must be sent within topbar_update
// itself.
TEST_F(StatusItems, PauseChangesTheHistoryIconAtOnce) {
    startRegistered();
    const Host::Signal historyChanged{itemsName, historyItem.path};
    topbar_update(false, false, true);
    // The items' main context does not run: the signal must have left inside the call.
    ASSERT_TRUE(spinUntil([&] { return !host.newIcons.empty(); }, 10s, false));
    EXPECT_THAT(host.newIcons, ElementsAre(historyChanged));
    // Reading the property runs the items' context again, since that is where it is answered, so
    // this must come after the check that did without it.
    EXPECT_EQ(alphaAt(historyItem, 16, 24), full);

    topbar_update(false, false, true);  // no change, no signal
    topbar_update(false, false, false);
    // Two signals are expected from three updates. The repeated pause in between would make a
    // third, and the 200 ms that follow give it time to arrive.
    ASSERT_TRUE(spinUntil([&] { return host.newIcons.size() >= 2; }, 10s, false));
    spinFor(200ms);
    EXPECT_THAT(host.newIcons, ElementsAre(historyChanged, historyChanged));
}

TEST_F(StatusItems, BackAndForwardChangeOnlyOnceTheirStateHeld) {
    startRegistered();
    // A state given up within the 80 ms debounce changes no icon, whether it is given up
    // at once or after some tens of milliseconds in which the items' main context ran.
    for (const auto hold : {0ms, 40ms}) {
        SCOPED_TRACE("held " + std::to_string(hold.count()) + " ms");
        // A run in which the machine's load stretched the hold beyond 70 ms tells nothing
        // and is tried again, once the icon is back.
        bool told = false;
        for (int attempt = 0; attempt < 10 && !told; ++attempt) {
            host.newIcons.clear();
            // Taken before the update, so the measured hold includes the call itself and errs on
            // the long side. The limit of 70 ms leaves 10 ms of room below the debounce.
            const gint64 start = g_get_monotonic_time();
            topbar_update(true, false, false);
            if (hold > 0ms) spinFor(hold);
            const auto held = std::chrono::microseconds(g_get_monotonic_time() - start);
            topbar_update(false, false, false);
            // Several times the debounce, so a change that was wrongly kept pending would have
            // appeared by now.
            spinFor(400ms);
            if (held > 70ms) {
                // After too long a hold the icon may really have brightened. It has to be dimmed
                // again, and its late signals delivered, before the next attempt clears the list.
                ASSERT_TRUE(spinUntil([&] { return alphaAt(backItem, 24, 15) == dimmed; }));
                spinFor(200ms);
                continue;
            }
            told = true;
            EXPECT_THAT(host.newIcons, IsEmpty());
            EXPECT_EQ(alphaAt(backItem, 24, 15), dimmed);
        }
        EXPECT_TRUE(told) << "no attempt held the state for less than 70 ms";
    }

    // A state that is kept does get through, with one signal for Forward and none for Back, whose
    // state did not change.
    topbar_update(false, true, false);
    ASSERT_TRUE(spinUntil([&] { return !host.newIcons.empty(); }));
    spinFor(200ms);
    EXPECT_THAT(host.newIcons, ElementsAre(Host::Signal{itemsName, forwardItem.path}));
    EXPECT_EQ(alphaAt(forwardItem, 24, 15), full);
    EXPECT_EQ(alphaAt(backItem, 24, 15), dimmed);
}

TEST_F(StatusItems, ClicksHoldNothingBackWhileThePointerIsOverNoPanel) {
    startRegistered();
    // A click before the update, so that the change arrives when a hold time is already running.
    host.click(backItem.busName, backItem.path, "Activate");
    topbar_update(true, false, false);
    // Clicks keep renewing the hold time; the change still comes.
    EXPECT_TRUE(spinUntil([&] {
        // Each look at the condition sends another click, and waiting for its answer runs both
        // contexts, so the debounce can end in the midst of the clicks. If clicks held the change
        // back, this loop would run into its timeout.
        host.click(historyItem.busName, historyItem.path, "Activate");
        return !host.newIcons.empty();
    }));
    EXPECT_EQ(alphaAt(backItem, 24, 15), full);
}

TEST_F(StatusItems, StopWithdrawsTheItems) {
    startRegistered();
    topbar_stop();
    // Keeps TearDown from reading icons that are gone and from stopping a second time.
    started = false;
    expectWithdrawn();
    topbar_update(false, false, true);  // not announced: nothing to tell a host
    // A returning watcher is what makes running items announce themselves again, so a new one
    // would expose items that were still listening.
    watcher.reset();
    watcher.emplace();
    spinFor(300ms);
    EXPECT_THAT(watcher->registrations, IsEmpty());
    EXPECT_THAT(host.newIcons, IsEmpty());
    // TearDown skips its reset after a stop, so the test itself puts back the unpaused state that
    // later tests expect.
    topbar_update(false, false, false);
}

// Keeps warnings logged without a domain. The level is tested as a bit because GLib may combine it
// with other flags.
void recordWarning(const char* domain, GLogLevelFlags level, const char* message, gpointer warnings) {
    if (!domain && (level & G_LOG_LEVEL_WARNING)) static_cast<std::vector<std::string>*>(warnings)->push_back(message);
}

// Back and History have free paths, so whatever was published before Forward failed has to be
// withdrawn as well. The test calls topbar_start directly, leaving `started` false, and TearDown
// does nothing.
TEST_F(StatusItems, AnObjectThatCannotBePublishedLeavesNothingBehind) {
    watcher.emplace();
    // Something else already serves the item interface at Forward's path.
    auto node =
        own(g_dbus_node_info_new_for_xml("<node><interface name='org.kde.StatusNotifierItem'/></node>", nullptr));
    static const GDBusInterfaceVTable nothing = {};
    // Registered on the items' own connection, because GDBus refuses a second object only for the
    // same path and interface on one connection. An id of 0 would mean the registration failed.
    guint squatter = g_dbus_connection_register_object(bus.get(), forwardItem.path.c_str(), node->interfaces[0],
                                                       &nothing, nullptr, nullptr, nullptr);
    ASSERT_NE(squatter, 0u);
    std::vector<std::string> warnings;
    guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, recordWarning, &warnings);
    bool published = topbar_start(bus.get(), recordClick);
    // Removed before any check can end the test, because the handler writes to a local list.
    g_log_remove_handler(nullptr, handler);
    // expectWithdrawn looks for the item interface at Forward's path too and would find this
    // object if it were still registered.
    g_dbus_connection_unregister_object(bus.get(), squatter);

    EXPECT_FALSE(published);
    // An ASSERT, since the checks below read the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], StartsWith("Could not publish Velto controls: "));
    EXPECT_THAT(warnings[0], HasSubstr(forwardItem.path));
    expectWithdrawn();
    spinFor(200ms);
    EXPECT_THAT(watcher->registrations, IsEmpty());
}

TEST_F(StatusItems, UsedOnlyOnTheTarnixDesktopWithASessionBus) {
    struct Case {
        std::optional<std::string> session, current;
        bool topBar;
    };
    // Either variable is enough, and letter case does not matter. XDG_CURRENT_DESKTOP is split at
    // colons and an entry must match whole: "GNOME:tarnix" counts, "GNOME:Tarnixx" does not. Empty
    // entries match nothing, and "Tar" with "nix" shows that the two variables are not joined.
    const Case cases[] = {
        {"tarnix", std::nullopt, true},
        {"TARNIX", "GNOME", true},
        {std::nullopt, "Tarnix", true},
        {std::nullopt, "GNOME:tarnix", true},
        {"GNOME", "ubuntu:TarNix:GNOME", true},
        {"Tarnix-Classic", std::nullopt, false},
        {std::nullopt, "Tarnix-Classic:GNOME", false},
        {std::nullopt, "GNOME:Tarnixx", false},
        {std::nullopt, "GNOME::", false},
        {"", "", false},
        {"Tar", "nix", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session.value_or("(unset)") + " / " + c.current.value_or("(unset)"));
        // These override the fixture's values for one round of the loop; an absent value stands
        // for an unset variable.
        ScopedEnvironment sessionDesktop("XDG_SESSION_DESKTOP", c.session);
        ScopedEnvironment currentDesktop("XDG_CURRENT_DESKTOP", c.current);
        bool topBar = topbar_start(bus.get(), recordClick);
        // Stopped only if it started, so that the next case begins with no items running.
        if (topBar) topbar_stop();
        EXPECT_EQ(topBar, c.topBar);
    }
    // Outside the loop the fixture's own setting names Tarnix again, so the refusal here comes
    // from the null connection and not from the desktop.
    EXPECT_FALSE(topbar_start(nullptr, recordClick)) << "no session bus";
}

}  // namespace
}  // namespace velto::test
