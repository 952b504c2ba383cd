// Reading a short text property of another client's window over a caller's connection.

#include "desktop/restore_internal.h"

#include <cstring>

namespace {

using velto::reply;

// 256 four-byte units: longer values are not bus names or object paths worth reading.
constexpr uint32_t propertyUnits = 256;

}  // namespace

GText window_text_property(xcb_connection_t* connection, uint32_t window, const char* name) {
    if (!connection || !name) return nullptr;
    auto atom = reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return nullptr;
    auto property = reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, propertyUnits),
        nullptr));
    if (!property || property->format != 8 || property->bytes_after != 0) return nullptr;
    int length = xcb_get_property_value_length(property.get());
    if (length <= 0) return nullptr;
    return GText(g_strndup(static_cast<const char*>(xcb_get_property_value(property.get())), length));
}
