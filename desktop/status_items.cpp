// The three status items that stand in for the bar on the Tarnix desktop.

#include "desktop/topbar.h"

bool topbar_start(GDBusConnection*, VeltoItemClick) { return false; }

void topbar_update(bool, bool, bool) {}

void topbar_stop(void) {}
