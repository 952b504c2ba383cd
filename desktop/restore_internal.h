#pragma once
// Pieces of the window-state restore that are shared between its files and reached by
// the tests; not part of the layer's interface. Everything here runs on the visit
// worker, like the capture it restores.

#include <cstdint>

#include <xcb/xcb.h>

#include "desktop/atspi_internal.h"

// The text value (format 8, at most 1,024 bytes, not empty) of a window property, or
// null when the property or its atom is absent, has another format, is empty or is
// longer.
GText window_text_property(xcb_connection_t* connection, uint32_t window, const char* name);

// Selects entry.child in entry.container again when it still sits where it was;
// true when it is selected (or already was).
bool restore_selection(const SelectionEntry& entry);

// Puts the recorded caret or selection back into the recorded text field when that
// field is still the same editable field of the same length.
void restore_text(const VeltoCapture* capture);

// Waits a little for the window to show the captured document tab again.
bool await_document_tab(const VeltoCapture* capture, const VeltoRestoreRequest& request);

// Brings the captured document tab back to the front: selecting it, reopening its file,
// or pressing its number. True when it is the window's best tab again.
bool restore_document_tab(const VeltoCapture* capture, const VeltoRestoreRequest& request);

// The window's accessible name after its cached data was dropped, or null.
GText current_window_name(const VeltoCapture* capture);
