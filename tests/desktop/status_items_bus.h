#pragma once
// The other side of the status items on the test's private session bus: a watcher that
// records every registration, and a host that clicks the items, reads their properties
// and hears their NewIcon signals. Both have connections of their own, served by the
// test's own main context, so a test can tell what the items send at once from what
// they send later from the default main context.

#include <gio/gio.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/owned.h"
#include "desktop/topbar.h"

namespace velto::test {

using namespace std::chrono_literals;

inline GMainContext* peerContext() {
    static GMainContext* context = g_main_context_new();
    return context;
}

// Runs both main contexts until `done` answers true or the timeout passes.
template <class Predicate>
bool spinUntil(Predicate done, std::chrono::milliseconds timeout = 10s, bool itemsToo = true) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool busy = false;
        while (itemsToo && g_main_context_iteration(nullptr, FALSE)) busy = true;
        while (g_main_context_iteration(peerContext(), FALSE)) busy = true;
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!busy) g_usleep(1000);
    }
}

inline void spinFor(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

// Pushes the peers' context for the calls that bind callbacks to it.
struct InPeerContext {
    InPeerContext() { g_main_context_push_thread_default(peerContext()); }
    ~InPeerContext() { g_main_context_pop_thread_default(peerContext()); }
};

inline Ref<GDBusConnection> newBusConnection() {
    Owned<GError> error;
    auto connection =
        ref(g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, out(error)));
    if (!connection) throw std::runtime_error(std::string("no session bus: ") + error->message);
    return connection;
}

// A synchronous call to the bus itself; nothing when it fails.
inline Owned<GVariant> busCall(GDBusConnection* connection, const char* method, GVariant* arguments) {
    return own(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                           -1, nullptr, nullptr));
}

// Every message this connection sent before has reached the bus.
inline void roundTrip(GDBusConnection* connection) { busCall(connection, "GetId", nullptr); }

inline std::string ownerOf(GDBusConnection* asking, const std::string& name) {
    auto reply = busCall(asking, "GetNameOwner", g_variant_new("(s)", name.c_str()));
    const char* owner = "";
    if (reply) g_variant_get(reply.get(), "(&s)", &owner);
    return owner;
}

// An org.kde.StatusNotifierWatcher of the test's own; its name goes when it does.
class Watcher {
public:
    Watcher() : connection_(newBusConnection()) {
        InPeerContext peers;
        auto node = own(g_dbus_node_info_new_for_xml(
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "</interface></node>",
            nullptr));
        static const GDBusInterfaceVTable vtable = {&Watcher::onMethodCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher",
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        auto reply =
            busCall(connection_.get(), "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u));
        guint32 result = 0;
        if (reply) g_variant_get(reply.get(), "(u)", &result);
        if (result != 1) throw std::runtime_error("the test's watcher could not own its name");
    }
    ~Watcher() {
        g_dbus_connection_unregister_object(connection_.get(), registration_);
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Every RegisterStatusNotifierItem argument, in order, and who sent it.
    std::vector<std::string> registrations;
    std::vector<std::string> senders;

private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                             GVariant* arguments, GDBusMethodInvocation* invocation, gpointer self) {
        auto* watcher = static_cast<Watcher*>(self);
        const char* service = nullptr;
        g_variant_get(arguments, "(&s)", &service);
        watcher->registrations.push_back(service);
        watcher->senders.push_back(sender);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    Ref<GDBusConnection> connection_;
    guint registration_ = 0;
};

// What a status-notifier host does with the items.
class Host {
public:
    Host() : connection_(newBusConnection()) {
        InPeerContext peers;
        subscription_ = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, "org.kde.StatusNotifierItem",
                                                           "NewIcon", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &Host::onNewIcon, this, nullptr);
        roundTrip(connection_.get());  // the match rule is in place
    }
    ~Host() { g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    GDBusConnection* connection() const { return connection_.get(); }

    struct Signal {
        std::string sender, path;
        bool operator==(const Signal&) const = default;
    };
    std::vector<Signal> newIcons;  // in arrival order

    // A method call answered while both main contexts run; its error text when it failed.
    std::pair<Owned<GVariant>, std::string> call(const std::string& destination, const std::string& path,
                                                 const char* interface, const char* method, GVariant* arguments) {
        struct Pending {
            bool done = false;
            Owned<GVariant> reply;
            Owned<GError> error;
        } pending;
        {
            InPeerContext peers;
            g_dbus_connection_call(
                connection_.get(), destination.c_str(), path.c_str(), interface, method, arguments, nullptr,
                G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* pending = static_cast<Pending*>(data);
                    pending->reply =
                        own(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(pending->error)));
                    pending->done = true;
                },
                &pending);
        }
        if (!spinUntil([&] { return pending.done; })) throw std::runtime_error("no answer to " + std::string(method));
        return {std::move(pending.reply), pending.error ? pending.error->message : ""};
    }

    // Activate, SecondaryActivate or ContextMenu at a made-up click position.
    Owned<GVariant> click(const std::string& busName, const std::string& path, const char* method) {
        return call(busName, path, "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 640, 10)).first;
    }

    Owned<GVariant> property(const std::string& busName, const std::string& path, const char* name) {
        auto [reply, error] = call(busName, path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply) throw std::runtime_error("cannot read " + std::string(name) + ": " + error);
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        return own(value);
    }

private:
    static void onNewIcon(GDBusConnection*, const char* sender, const char* path, const char*, const char*, GVariant*,
                          gpointer self) {
        static_cast<Host*>(self)->newIcons.push_back({sender, path});
    }

    Ref<GDBusConnection> connection_;
    guint subscription_ = 0;
};

// The items as a host sees them.
struct ItemName {
    std::string busName, path;
};
inline const ItemName backItem{"com.quorvane.Velto.Back", "/StatusNotifierItem/Back"};
inline const ItemName historyItem{"com.quorvane.Velto.History", "/StatusNotifierItem/History"};
inline const ItemName forwardItem{"com.quorvane.Velto.Forward", "/StatusNotifierItem/Forward"};
inline const ItemName allItems[] = {backItem, historyItem, forwardItem};

// One pixel of an item's IconPixmap, as its four bytes in the order the value holds them.
struct Pixel {
    int alpha, red, green, blue;
    bool operator==(const Pixel&) const = default;
};
inline Pixel pixelAt(GVariant* pixmap, int x, int y) {
    auto icon = own(g_variant_get_child_value(pixmap, 0));
    auto bytes = own(g_variant_get_child_value(icon.get(), 2));
    gsize size = 0;
    auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
    int width = 0;
    g_variant_get_child(icon.get(), 0, "i", &width);
    size_t at = (static_cast<size_t>(y) * width + x) * 4;
    if (at + 4 > size) throw std::runtime_error("pixel outside the icon");
    return {data[at], data[at + 1], data[at + 2], data[at + 3]};
}

// The clicks the items handed to the handler, in order.
inline std::vector<int32_t> clicks;
inline void recordClick(int32_t item) { clicks.push_back(item); }

}  // namespace velto::test
