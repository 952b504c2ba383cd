// Starting libatspi on demand and pumping its private main context.
//
// libatspi delivers its events through a main context of its own that nothing but
// atspi_ready iterates, so the visit worker never depends on the GTK main loop running
// in time. The start-up itself must run where the default main context is owned: on the
// main thread while its loop runs, or on the calling thread when none does.

#include "desktop/atspi_internal.h"

#include <atomic>

namespace {

// Written once by the start-up (possibly on the main thread), read by the worker after the
// start-up's token arrived; never dropped.
std::atomic<GMainContext*> privateContext{nullptr};

gboolean atspi_startup(gpointer data) {
    auto* queue = static_cast<GAsyncQueue*>(data);
    if (!atspi_is_initialized() && atspi_init() != 0) {
        atspi_exit();
    } else {
        GMainContext* context = g_main_context_new();
        atspi_set_main_context(context);
        atspi_set_timeout(CaptureLimits::callTimeout, CaptureLimits::startupGrace);
        privateContext.store(context, std::memory_order_release);
    }
    g_async_queue_push(queue, GINT_TO_POINTER(1));
    return G_SOURCE_REMOVE;
}

}  // namespace

bool atspi_ready() {
    if (!privateContext.load(std::memory_order_acquire)) {
        // Without a bus nothing is started; the next call tries again.
        if (!atspi_get_a11y_bus()) return false;
        auto queue = own(g_async_queue_new());
        g_main_context_invoke(nullptr, atspi_startup, queue.get());
        g_async_queue_pop(queue.get());
    }
    GMainContext* context = privateContext.load(std::memory_order_acquire);
    if (!context) return false;  // the start-up failed; the next call tries again
    for (int i = 0; i < CaptureLimits::maxPumps && g_main_context_pending(context); ++i)
        g_main_context_iteration(context, FALSE);
    return true;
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
