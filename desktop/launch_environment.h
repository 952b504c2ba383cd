#pragma once
// Inside the desktop layer: environment variables that Velto sets for its own toolkit,
// and the environment of the programs it launches, which get the user's values instead.
// Main thread only.

#include <gio/gio.h>

#include "desktop/owned.h"

namespace velto {

// Sets the variable for this process unless the user set it (to any value, empty
// included); one set here is left out of what launched programs get.
void setForVeltoAlone(const char* name, const char* value);

// A launch context with the environment Velto was started with, as far as the variables
// above go.
Ref<GAppLaunchContext> userLaunchContext();

}  // namespace velto
