#pragma once
// Owners for the C objects of GLib, GObject, GIO, libatspi, libdbus, xcb and cairo: every object
// that must be released is held by one of these from the moment it is received, so no
// path that returns early can leak it or release it twice.
//
//   Ref<T>       one GObject reference (widgets we own, accessibles, state sets, proxies)
//   GText        a g_free string; GMemory<T> any other g_free block
//   Reply<T>     an xcb reply (malloc'd by xcb, released with free)
//   Owned<T>     a GLib or cairo object with its own release function (GError, GVariant, ...)

#include <cairo.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <cstdlib>
#include <memory>

// libdbus, as libatspi reaches it, declared here so that users of this header need not
// have its include path.
extern "C" {
typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;
typedef struct DBusPendingCall DBusPendingCall;
void dbus_connection_unref(DBusConnection* connection);
void dbus_message_unref(DBusMessage* message);
void dbus_pending_call_unref(DBusPendingCall* pending);
}

namespace velto {

// A deleter that calls `release` on a non-null pointer.
template <auto release>
struct Releaser {
    template <class T>
    void operator()(T* object) const noexcept {
        if (object) release(object);
    }
};

template <class T>
using Ref = std::unique_ptr<T, Releaser<g_object_unref>>;
using GText = std::unique_ptr<char, Releaser<g_free>>;
template <class T>
using GMemory = std::unique_ptr<T, Releaser<g_free>>;
template <class T>
using Reply = std::unique_ptr<T, Releaser<std::free>>;

// The release function of each type that has its own.
template <class T>
struct ReleaseOf;
#define VELTO_RELEASE_OF(Type, function)          \
    template <>                                   \
    struct ReleaseOf<Type> {                      \
        static constexpr auto release = function; \
    }
VELTO_RELEASE_OF(GError, g_error_free);
VELTO_RELEASE_OF(GVariant, g_variant_unref);
VELTO_RELEASE_OF(GVariantIter, g_variant_iter_free);
VELTO_RELEASE_OF(GArray, g_array_unref);
VELTO_RELEASE_OF(GPtrArray, g_ptr_array_unref);
VELTO_RELEASE_OF(GHashTable, g_hash_table_unref);
VELTO_RELEASE_OF(GMainContext, g_main_context_unref);
VELTO_RELEASE_OF(GMainLoop, g_main_loop_unref);
VELTO_RELEASE_OF(GSource, g_source_unref);
VELTO_RELEASE_OF(GAsyncQueue, g_async_queue_unref);
VELTO_RELEASE_OF(GBytes, g_bytes_unref);
VELTO_RELEASE_OF(GDBusNodeInfo, g_dbus_node_info_unref);
VELTO_RELEASE_OF(cairo_t, cairo_destroy);
VELTO_RELEASE_OF(cairo_surface_t, cairo_surface_destroy);
VELTO_RELEASE_OF(DBusConnection, dbus_connection_unref);
VELTO_RELEASE_OF(DBusMessage, dbus_message_unref);
VELTO_RELEASE_OF(DBusPendingCall, dbus_pending_call_unref);
#undef VELTO_RELEASE_OF

template <class T>
using Owned = std::unique_ptr<T, Releaser<ReleaseOf<T>::release>>;

// Adopting helpers: `auto error = own(raw)` and `auto widget = ref(raw)`.
template <class T>
Owned<T> own(T* object) {
    return Owned<T>(object);
}
template <class T>
Ref<T> ref(T* object) {
    return Ref<T>(object);
}
inline GText text(char* string) { return GText(string); }
template <class T>
Reply<T> reply(T* object) {
    return Reply<T>(object);
}

// Receives a GError** out-parameter: `Owned<GError> error; call(..., out(error));`
class ErrorOut {
public:
    explicit ErrorOut(Owned<GError>& owner) : owner_(owner) {}
    ~ErrorOut() { owner_.reset(raw_); }
    operator GError**() { return &raw_; }

private:
    Owned<GError>& owner_;
    GError* raw_ = nullptr;
};
inline ErrorOut out(Owned<GError>& owner) { return ErrorOut(owner); }

}  // namespace velto
