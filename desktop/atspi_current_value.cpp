// A value interface's current value, read so that a failed read is seen as one.
//
// libatspi's atspi_value_get_current_value returns an uninitialised double, and reports no
// error, when the application does not answer within the call time-out (its property
// reader leaves the out-parameter alone and sets no error when the reply is missing). A
// capture would then keep a scroll position nobody set, and the restore would scroll
// there. The same Properties.Get goes out here instead.

#include "desktop/atspi_internal.h"

std::optional<double> read_current_value(AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    const Owned<DBusMessage> reply =
        call_application(object->app, object->path, DBUS_INTERFACE_PROPERTIES, "Get", [](DBusMessage* call) {
            const char* interface = ATSPI_DBUS_INTERFACE_VALUE;
            const char* property = "CurrentValue";
            return dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                            DBUS_TYPE_INVALID) != 0;
        });
    DBusMessageIter answer, variant;
    if (!reply || !dbus_message_iter_init(reply.get(), &answer) ||
        dbus_message_iter_get_arg_type(&answer) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&answer, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_DOUBLE) return std::nullopt;
    double value = 0;
    dbus_message_iter_get_basic(&variant, &value);
    return value;
}
