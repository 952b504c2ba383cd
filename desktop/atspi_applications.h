#pragma once
// The applications on the accessibility bus by process id, kept from one capture to the
// next.

#include <string>
#include <unordered_map>
#include <vector>

#include "desktop/atspi_internal.h"

// Which applications of a process the registry lists. The registry answers its whole
// list of bus names in one call. A bus name belongs to one connection for the life of
// the bus, and so to one process: each name's process id is asked once, when the name
// first appears, and an application is matched only while the registry still lists it,
// so one that went away, or whose process id now belongs to another program, is never
// matched. Everything is forgotten when libatspi starts again on another bus.
//
// Only velto_capture uses it, and only on the visit worker: no lock.
class AccessibleApplications {
public:
    // The applications of `pid` the registry lists now (the directory holds their
    // references until a later listing drops them). Empty when there are none, when the
    // registry cannot be read, or when `deadline` passes while a newly listed
    // application is looked up.
    std::vector<AtspiAccessible*> of(int32_t pid, int64_t deadline);

private:
    struct Application {
        int32_t pid;
        Ref<AtspiAccessible> root;  // the application's accessible, a child of the desktop
    };

    std::unordered_map<std::string, Application> byName_;
    unsigned generation_ = 0;  // atspi_generation() when byName_ was filled
};

// The one directory of the process.
AccessibleApplications& accessible_applications();
