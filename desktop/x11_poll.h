#pragma once
// The X event poll, run every 55 ms by a main-loop timeout that desktop_start adds.
// Declared here so that tests can also drive single polls directly.

#include <glib.h>

namespace velto::x11 {

inline constexpr guint pollInterval = 55;    // milliseconds
inline constexpr unsigned forcedAfter = 18;  // polls without a forced observation

gboolean poll_x_events(gpointer unused);

}  // namespace velto::x11
