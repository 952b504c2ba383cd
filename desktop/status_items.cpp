// The three status items that stand in for the bar on the Tarnix desktop: Back, Window
// history and Forward, each an org.kde.StatusNotifierItem object under a bus name of its
// own, announced to the desktop's StatusNotifierWatcher whenever one is running.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/status_items_internal.h"
#include "desktop/topbar.h"
#include "desktop/velto_desktop.h"

using namespace velto;
using namespace velto::status_items;

namespace {

// Publishes three objects on the bus, each with its own name, and turns method calls on them into
// clicks for the application. topbar_start registers the objects, claims the names and watches for
// the watcher; bus callbacks then set flags in module and items, and tryRegistration announces all
// three once the flags allow it. topbar_update records wanted states, a timer moves them into the
// items, and a NewIcon signal tells the desktop to read the icon again. topbar_stop withdraws
// everything.
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* busNamePrefix = "com.quorvane.Velto.";
constexpr const char* pathPrefix = "/StatusNotifierItem/";

// A click on an item holds back icon changes of Back and Forward for this long while the
// pointer stays over the panel, so the icon under the pointer does not change under a
// press that may still become a long press.
constexpr gint64 clickSuppressionUs = 1'200'000;
// Back and Forward change their icons only once their wanted state held this long.
constexpr guint debounceMs = 80;

// GDBus checks incoming calls and property reads against this XML before the handlers below run,
// so a name must be declared here as well as handled there.
constexpr const char* introspection =
    "<node>"
    "  <interface name='org.kde.StatusNotifierItem'>"
    "    <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' "
    "direction='in'/></method>"
    "    <method name='SecondaryActivate'>"
    "      <arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/>"
    "    </method>"
    "    <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' "
    "direction='in'/></method>"
    "    <property name='Id' type='s' access='read'/>"
    "    <property name='Title' type='s' access='read'/>"
    "    <property name='Status' type='s' access='read'/>"
    "    <property name='Category' type='s' access='read'/>"
    "    <property name='IconName' type='s' access='read'/>"
    "    <property name='IconThemePath' type='s' access='read'/>"
    "    <property name='ItemIsMenu' type='b' access='read'/>"
    "    <property name='IconPixmap' type='a(iiay)' access='read'/>"
    "    <signal name='NewIcon'/>"
    "  </interface>"
    "</node>";

// GDBus receives the address of each item as callback data, so items must stay in place while they
// are published. The title pointer is kept, not copied, and needs a text that outlives the item.
struct Item {
    Item(int32_t index, const char* name, const char* title, bool enabled)
        : index(index),
          busName(std::string(busNamePrefix) + name),
          path(std::string(pathPrefix) + name),
          title(title),
          enabled(enabled) {}

    const int32_t index;  // what the click handler receives
    const std::string busName;
    const std::string path;
    const char* const title;
    guint registration = 0;
    guint owner = 0;
    bool owned = false;
    bool enabled;
};

// These values index the items array and are also the numbers given to the click handler, so their
// order must match both the array and topbar.h.
enum : int32_t { back, history, forward };
std::array<Item, 3> items = {
    Item(back, "Back", "Velto \u2014 Back", false),
    Item(history, "History", "Velto \u2014 Window history", true),
    Item(forward, "Forward", "Velto \u2014 Forward", false),
};

struct Module {
    Ref<GDBusConnection> connection;
    VeltoItemClick click = nullptr;
    guint watch = 0;
    bool watcherPresent = false;
    bool registered = false;  // announced to the present watcher
    bool paused = false;
    bool wantBack = false;
    bool wantForward = false;
    guint debounce = 0;
    gint64 suppressUntil = 0;  // monotonic microseconds
};
Module module;

Glyph glyphOf(const Item& item) {
    switch (item.index) {
    case back:
        return Glyph::back;
    case forward:
        return Glyph::forward;
    default:
        return module.paused ? Glyph::paused : Glyph::history;
    }
}

// The signal carries no image: the desktop is expected to read IconPixmap, which is drawn from the
// current state. Callers therefore change the state first.
void emitNewIcon(const Item& item) {
    if (!module.registered) return;
    Owned<GError> ignored;
    g_dbus_connection_emit_signal(module.connection.get(), nullptr, item.path.c_str(), itemInterface, "NewIcon",
                                  nullptr, out(ignored));
}

void dropReply(GObject* connection, GAsyncResult* result, gpointer) {
    Owned<GError> ignored;
    own(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, out(ignored)));
}

// Names and watcher can arrive in any order, so both callbacks come here and the last arrival
// announces. If the watcher appears first, its call and those of the first two names return early,
// and the third name registers all three items.
void tryRegistration() {
    if (!module.watcherPresent || module.registered) return;
    for (const Item& item : items)
        if (!item.owned) return;
    module.registered = true;
    for (const Item& item : items) {
        // The watcher takes one text: the bus name immediately followed by the object path.
        std::string service = item.busName + item.path;
        g_dbus_connection_call(module.connection.get(), watcherName, watcherPath, watcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, dropReply, nullptr);
    }
}

void onNameAcquired(GDBusConnection*, const char*, gpointer data) {
    static_cast<Item*>(data)->owned = true;
    tryRegistration();
}

// The bus answered that another client holds the name (the request then waits in the
// name's queue), or refused it. Until the name comes, no item is announced, so say why.
void onNameLost(GDBusConnection* connection, const char* name, gpointer) {
    // Without a connection the bus itself went away, which is no news of this name.
    if (!connection) return;
    g_printerr(
        "Velto could not own the bus name %s (another client may hold it); its status items stay hidden "
        "until it can.\n",
        name);
}

void onWatcherAppeared(GDBusConnection*, const char*, const char*, gpointer) {
    module.watcherPresent = true;
    tryRegistration();
}

// The names stay owned, so when a watcher appears again tryRegistration can announce the items at
// once.
void onWatcherVanished(GDBusConnection*, const char*, gpointer) {
    module.watcherPresent = false;
    module.registered = false;
}

void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer data) {
    const Item& item = *static_cast<const Item*>(data);
    module.suppressUntil = g_get_monotonic_time() + clickSuppressionUs;
    // Replying first keeps the caller from waiting on the click handler; null is the empty reply,
    // as no method here returns values.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Only the primary click on Back or Forward navigates; every other click opens the history.
    int32_t clicked = g_str_equal(method, "Activate") ? item.index : history;
    if (module.click) module.click(clicked);
}

GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                        gpointer data) {
    const Item& item = *static_cast<const Item*>(data);
    std::string_view name = property;
    if (name == "Id") return g_variant_new_string(item.busName.c_str());
    if (name == "Title") return g_variant_new_string(item.title);
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "IconPixmap") return iconPixmap(glyphOf(item), item.enabled).release();
    return g_variant_new_string("");
}

const GDBusInterfaceVTable itemVTable = {onMethodCall, onGetProperty, nullptr, {}};

void removeDebounce() {
    if (module.debounce) g_source_remove(module.debounce);
    module.debounce = 0;
}

gboolean onDebounce(gpointer) {
    // Continuing keeps the same timer, so the test runs again about every 80 ms until the pointer
    // leaves the panel or 1.2 seconds have passed since the last click.
    if (g_get_monotonic_time() < module.suppressUntil && desktop_over_panel()) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE ends the source, so its id must be forgotten, or removeDebounce
    // would later try to remove a timer that is gone.
    module.debounce = 0;
    for (auto [index, wanted] : {std::pair{back, module.wantBack}, std::pair{forward, module.wantForward}}) {
        Item& item = items[index];
        if (item.enabled == wanted) continue;
        item.enabled = wanted;
        emitNewIcon(item);
    }
    return G_SOURCE_REMOVE;
}

bool publish(GDBusInterfaceInfo* interface) {
    for (Item& item : items) {
        Owned<GError> error;
        item.registration = g_dbus_connection_register_object(module.connection.get(), item.path.c_str(), interface,
                                                              &itemVTable, &item, nullptr, out(error));
        if (!item.registration) {
            g_log(nullptr, G_LOG_LEVEL_WARNING, "Could not publish Velto controls: %s", error->message);
            return false;
        }
        item.owner =
            g_bus_own_name_on_connection(module.connection.get(), item.busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                         onNameAcquired, onNameLost, &item, nullptr);
    }
    return true;
}

}  // namespace

bool topbar_start(GDBusConnection* connection, VeltoItemClick click) {
    if (!connection || !onTarnixDesktop()) return false;
    Owned<GError> error;
    auto node = own(g_dbus_node_info_new_for_xml(introspection, out(error)));
    if (!node) {
        g_log(nullptr, G_LOG_LEVEL_WARNING, "Invalid Velto control interface: %s", error->message);
        return false;
    }
    // ref adopts a reference without adding one, so g_object_ref supplies it; otherwise
    // topbar_stop would drop the caller's.
    module.connection = ref(G_DBUS_CONNECTION(g_object_ref(connection)));
    module.click = click;
    // Registration keeps its own reference to the interface, so node may be freed on return. A
    // failure can leave earlier items published, which topbar_stop withdraws.
    if (!publish(node->interfaces[0])) {
        topbar_stop();
        return false;
    }
    module.watch = g_bus_watch_name_on_connection(module.connection.get(), watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  onWatcherAppeared, onWatcherVanished, nullptr, nullptr);
    return true;
}

void topbar_update(bool canBack, bool canForward, bool paused) {
    if (paused != module.paused) {
        module.paused = paused;
        emitNewIcon(items[history]);
    }
    // Unchanged wishes must not restart the timer, or updates arriving faster than every 80 ms
    // would keep postponing the icons.
    if (canBack == module.wantBack && canForward == module.wantForward) return;
    module.wantBack = canBack;
    module.wantForward = canForward;
    removeDebounce();
    // A change taken back in time leaves no trace: if Back shows disabled, is wanted enabled at 0
    // ms and disabled again at 50 ms, the first timer is removed and no new one starts.
    if (items[back].enabled != canBack || items[forward].enabled != canForward)
        module.debounce = g_timeout_add(debounceMs, onDebounce, nullptr);
}

// Zero ids mark what was never set up, so this also works after a partial start or when called
// twice. The connection is dropped after the items because unregistering them needs it.
void topbar_stop(void) {
    removeDebounce();
    if (module.watch) g_bus_unwatch_name(module.watch);
    module.watch = 0;
    for (Item& item : items) {
        if (item.owner) g_bus_unown_name(item.owner);
        if (item.registration) g_dbus_connection_unregister_object(module.connection.get(), item.registration);
        item.owner = 0;
        item.registration = 0;
        item.owned = false;
    }
    module.connection.reset();
    module.registered = false;
    module.watcherPresent = false;
}
