// A value interface's current value, read so that a failed read is seen as one.
//
// libatspi's atspi_value_get_current_value returns an uninitialised double, and reports no
// error, when the application does not answer within the call time-out (its property
// reader leaves the out-parameter alone and sets no error when the reply is missing). A
// capture would then keep a scroll position nobody set, and the restore would scroll
// there. The same Properties.Get goes out here, on the connection libatspi uses for the
// application and with the time-out libatspi would give it.

#include <sys/time.h>

#include <algorithm>

#include "desktop/atspi_internal.h"

namespace {

// libatspi's own rule: the call time-out, but no less than what is left of the start-up
// grace of an application it met only just now.
int callTimeout(const AtspiApplication* application) {
    timeval now{};
    gettimeofday(&now, nullptr);
    const long age =
        (now.tv_sec - application->time_added.tv_sec) * 1000 + (now.tv_usec - application->time_added.tv_usec) / 1000;
    return static_cast<int>(std::max<long>(CaptureLimits::callTimeout, CaptureLimits::startupGrace - age));
}

}  // namespace

std::optional<double> read_current_value(AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    const AtspiApplication* application = object->app;
    if (!application || !application->bus || !application->bus_name || !object->path) return std::nullopt;
    Owned<DBusMessage> call(
        dbus_message_new_method_call(application->bus_name, object->path, DBUS_INTERFACE_PROPERTIES, "Get"));
    const char* interface = ATSPI_DBUS_INTERFACE_VALUE;
    const char* property = "CurrentValue";
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                           DBUS_TYPE_INVALID))
        return std::nullopt;
    DBusPendingCall* sent = nullptr;
    const bool queued = dbus_connection_send_with_reply(application->bus, call.get(), &sent, callTimeout(application));
    const Owned<DBusPendingCall> pending(sent);
    if (!queued || !pending) return std::nullopt;
    // A call that timed out completes with an error reply.
    dbus_pending_call_block(pending.get());
    const Owned<DBusMessage> reply(dbus_pending_call_steal_reply(pending.get()));
    DBusMessageIter answer, variant;
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_iter_init(reply.get(), &answer) || dbus_message_iter_get_arg_type(&answer) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&answer, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_DOUBLE) return std::nullopt;
    double value = 0;
    dbus_message_iter_get_basic(&variant, &value);
    return value;
}
