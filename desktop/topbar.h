#pragma once
// Inside the desktop layer: the three status items that stand in for the bar on the
// Tarnix desktop. Only the GTK application module calls these, on the main thread.

#include <gio/gio.h>

#include <cstdint>

extern "C" {

// Called with the clicked item: 0 Back, 1 History, 2 Forward.
typedef void (*VeltoItemClick)(int32_t item);

// Publishes the items when the desktop is Tarnix and `connection` is not null; answers
// whether top-bar mode is used for the rest of the run.
bool topbar_start(GDBusConnection* connection, VeltoItemClick click);
// Keeps the item icons current: History follows `paused` at once, Back and Forward
// follow their wanted states through a short debounce.
void topbar_update(bool canBack, bool canForward, bool paused);
// Withdraws the items and drops the connection.
void topbar_stop(void);

}  // extern "C"
