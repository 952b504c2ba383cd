// Starting libatspi on demand, again when its bus went away, and pumping its private
// main context.
//
// libatspi delivers its events through a main context of its own that nothing but
// atspi_ready iterates, so the visit worker never depends on the GTK main loop running
// in time. The start-up itself must run where the default main context is owned: on the
// main thread while its loop runs, or on the calling thread when none does.
//
// libatspi 2.46 keeps the connection it was started on for good: when the accessibility
// bus is restarted (its launcher replaced), every call still goes to the bus that is
// gone. Only atspi_exit lets go of it, and a new atspi_init connects to the bus there is
// now. What atspi_exit leaves behind is its table of application objects by bus name,
// disposed (no connection, no objects), and it hands those out again whenever the new
// bus gives a new connection a name the old one had (a new bus numbers its connections
// from the start again), the registry's own object among them. reattach_application
// puts such an object back on the new bus.

#include "desktop/atspi_internal.h"

#include <sys/time.h>

#include <atomic>

namespace {

// Written by the start-up (possibly on the main thread) while the worker waits for its
// token, and read by the worker after the token arrived; atomic because the token's
// queue is GLib's, whose ordering a race detector does not see.
std::atomic<GMainContext*> privateContext{nullptr};
// The connection libatspi was last started on, with a reference; null while it is not
// started.
std::atomic<DBusConnection*> startedBus{nullptr};
std::atomic<unsigned> generation{0};

bool bus_lost() {
    DBusConnection* bus = startedBus.load(std::memory_order_acquire);
    return !bus || !dbus_connection_get_is_connected(bus);
}

void set_started_bus(DBusConnection* bus) {
    if (DBusConnection* previous = startedBus.exchange(bus, std::memory_order_acq_rel)) dbus_connection_unref(previous);
}

// The registry's application object, once atspi_desktop met it (on the worker). It
// survives atspi_exit in libatspi's table and comes back at the next atspi_get_desktop.
std::atomic<AtspiApplication*> registryApplication{nullptr};

// Lets go of the lost bus; answers the registry's object when there is one to put back.
// Each start-up takes a reference to it that is never dropped: libatspi records the
// registry under its connection name too, without a reference of that entry's own, and
// a new registry that gets a name from before drops one reference that was never taken.
AtspiApplication* stop_on_lost_bus() {
    if (!startedBus.load(std::memory_order_acquire)) return nullptr;
    set_started_bus(nullptr);
    AtspiApplication* registry = registryApplication.load(std::memory_order_acquire);
    if (registry) g_object_ref(registry);
    atspi_exit();
    return registry;
}

gboolean atspi_startup(gpointer data) {
    auto* queue = static_cast<GAsyncQueue*>(data);
    AtspiApplication* registry = stop_on_lost_bus();
    if (!atspi_is_initialized() && atspi_init() != 0) {
        atspi_exit();
    } else {
        if (registry) reattach_application(registry);
        // A new context each time: libatspi moves its connection to a context only when
        // it is not the one it has.
        GMainContext* context = g_main_context_new();
        atspi_set_main_context(context);
        atspi_set_timeout(CaptureLimits::callTimeout, CaptureLimits::startupGrace);
        set_started_bus(dbus_connection_ref(atspi_get_a11y_bus()));
        generation.fetch_add(1, std::memory_order_relaxed);
        if (GMainContext* previous = privateContext.exchange(context, std::memory_order_acq_rel))
            g_main_context_unref(previous);
        // The applications listed at the start whose names the lost bus had used.
        if (registry) {
            if (Ref<AtspiAccessible> desktop = atspi_desktop())
                for (guint i = 0; desktop->children && i < desktop->children->len; ++i)
                    if (auto* child = static_cast<AtspiAccessible*>(g_ptr_array_index(desktop->children, i)))
                        reattach_application(ATSPI_OBJECT(child)->app);
        }
    }
    g_async_queue_push(queue, GINT_TO_POINTER(1));
    return G_SOURCE_REMOVE;
}

void pump(GMainContext* context) {
    for (int i = 0; i < CaptureLimits::maxPumps && g_main_context_pending(context); ++i)
        g_main_context_iteration(context, FALSE);
}

}  // namespace

bool atspi_ready() {
    if (GMainContext* context = privateContext.load(std::memory_order_acquire)) pump(context);
    if (bus_lost()) {
        // Without a bus nothing is started; the next call tries again.
        if (!atspi_get_a11y_bus()) return false;
        auto queue = own(g_async_queue_new());
        g_main_context_invoke(nullptr, atspi_startup, queue.get());
        g_async_queue_pop(queue.get());
        if (bus_lost()) return false;  // the start-up failed; the next call tries again
        pump(privateContext.load(std::memory_order_acquire));
    }
    return true;
}

unsigned atspi_generation() { return generation.load(std::memory_order_relaxed); }

Ref<AtspiAccessible> atspi_desktop() {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    AtspiApplication* registry = desktop ? ATSPI_OBJECT(desktop.get())->app : nullptr;
    if (registry && !registryApplication.load(std::memory_order_acquire))
        registryApplication.store(static_cast<AtspiApplication*>(g_object_ref(registry)), std::memory_order_release);
    return desktop;
}

void reattach_application(AtspiApplication* application) {
    if (!application || application->bus) return;
    application->bus = dbus_connection_ref(atspi_get_a11y_bus());
    application->hash = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
    gettimeofday(&application->time_added, nullptr);
    application->cache = ATSPI_CACHE_UNDEFINED;
    // Whatever libatspi read of the connection that had the name before.
    g_clear_pointer(&application->toolkit_name, g_free);
    g_clear_pointer(&application->toolkit_version, g_free);
    g_clear_pointer(&application->atspi_version, g_free);
}

void keep_states_current(AtspiAccessible* accessible) {
    if (accessible) accessible->cached_properties |= ATSPI_CACHE_STATES;
}

bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
    if (!accessible) return false;
    keep_states_current(accessible);  // one read of the set, not two
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}
