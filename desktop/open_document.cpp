// Handing a document back to its running GTK application over D-Bus
// (org.freedesktop.Application.Open), after making sure the bus name belongs to the
// process the document was captured from.

#include "desktop/restore_internal.h"
#include "desktop/velto_desktop.h"

#include <gio/gio.h>

namespace {

constexpr int callTimeoutMs = 150;

struct Destination {
    GText busName;
    GText objectPath;
};

// A GTK application publishes its connection and object path on each of its windows.
void readWindowDestination(uint32_t window, Destination& destination) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        destination.busName = window_text_property(connection, window, "_GTK_UNIQUE_BUS_NAME");
        destination.objectPath = window_text_property(connection, window, "_GTK_APPLICATION_OBJECT_PATH");
    }
    xcb_disconnect(connection);
}

bool ownedBy(GDBusConnection* bus, const char* busName, int32_t pid) {
    auto reply = own(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                 g_variant_new("(s)", busName), G_VARIANT_TYPE("(u)"),
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr));
    if (!reply) return false;
    guint32 owner = 0;
    g_variant_get(reply.get(), "(u)", &owner);
    return pid > 0 && owner == static_cast<guint32>(pid);
}

}  // namespace

extern "C" bool velto_open_document(int32_t pid, const char* path, VeltoRestoreRequest request) {
    Destination destination;
    if (request.window != 0) {
        readWindowDestination(request.window, destination);
    } else {
        destination.busName = GText(g_strdup(request.busName));
        destination.objectPath = GText(g_strdup(request.objectPath));
    }
    // Both come from another program: only a unique connection name (so the owner
    // check below means something) and a well-formed object path are used.
    const char* busName = destination.busName.get();
    const char* objectPath = destination.objectPath.get();
    if (!busName || !g_dbus_is_unique_name(busName)) return false;
    if (!objectPath || !g_variant_is_object_path(objectPath)) return false;
    if (!request.isActive(request.context)) return false;

    if (!path || !g_path_is_absolute(path)) return false;
    GText uri(g_filename_to_uri(path, nullptr, nullptr));
    if (!uri) return false;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;

    if (!ownedBy(bus.get(), busName, pid)) return false;
    if (!request.isActive(request.context)) return false;

    const char* uris[] = {uri.get(), nullptr};
    GVariantBuilder platformData;
    g_variant_builder_init(&platformData, G_VARIANT_TYPE_VARDICT);
    auto reply = own(g_dbus_connection_call_sync(bus.get(), busName, objectPath, "org.freedesktop.Application", "Open",
                                                 g_variant_new("(^asa{sv})", uris, &platformData), G_VARIANT_TYPE("()"),
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr));
    return reply != nullptr;
}
