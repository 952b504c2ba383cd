// A method call sent past libatspi, on the connection it uses for an application.
//
// libatspi wraps most of what a capture asks, but not everything: it leaves the
// out-parameter of a property it could not read alone and reports no error, and it has
// no call for the registry's whole list of applications. Those few calls go out here,
// with the time-out libatspi would give them.

#include <sys/time.h>

#include <algorithm>

#include "desktop/atspi_internal.h"

namespace {

// libatspi's own rule: the call time-out, but no less than what is left of the start-up
// grace of an application it met only just now.
int call_timeout(const AtspiApplication* application) {
    timeval now{};
    gettimeofday(&now, nullptr);
    const long age =
        (now.tv_sec - application->time_added.tv_sec) * 1000 + (now.tv_usec - application->time_added.tv_usec) / 1000;
    return static_cast<int>(std::max<long>(CaptureLimits::callTimeout, CaptureLimits::startupGrace - age));
}

}  // namespace

Owned<DBusMessage> call_application(const AtspiApplication* application, const char* path, const char* interface,
                                    const char* method, const std::function<bool(DBusMessage*)>& arguments) {
    if (!application || !application->bus || !application->bus_name || !path) return nullptr;
    Owned<DBusMessage> call(dbus_message_new_method_call(application->bus_name, path, interface, method));
    if (!call || (arguments && !arguments(call.get()))) return nullptr;
    DBusPendingCall* sent = nullptr;
    const bool queued = dbus_connection_send_with_reply(application->bus, call.get(), &sent, call_timeout(application));
    const Owned<DBusPendingCall> pending(sent);
    if (!queued || !pending) return nullptr;
    // A call that timed out completes with an error reply.
    dbus_pending_call_block(pending.get());
    Owned<DBusMessage> reply(dbus_pending_call_steal_reply(pending.get()));
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return nullptr;
    return reply;
}
