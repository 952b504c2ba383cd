#pragma once
// Pieces of the window-state restore that are shared between its files and reached by
// the tests; not part of the layer's interface.

#include <cstdint>

#include <xcb/xcb.h>

// The text value (format 8, at most 1,024 bytes, not empty) of a window property, or
// null when the property or its atom is absent, has another format, is empty or is
// longer. The result is owned by the caller (g_free).
char* window_text_property(xcb_connection_t* connection, uint32_t window, const char* name);
