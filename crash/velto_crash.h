#pragma once
// The signal handler's interface: installed once at start-up, then told what the main
// thread and the visit worker are doing so that a report can say it.

#include <cstdint>

// What a thread is doing; the handler prints the name of the value in each slot.
enum class VeltoActivity : uint32_t {
    idle = 0,
    windowTracking = 1,
    navigation = 2,
    historyMenu = 3,
    tabTracking = 4,
    stateCapture = 5,
    stateRestoration = 6,
    snapshotCleanup = 7,
};

extern "C" {

// One loaded image: [start, end) covers its executable segments.
struct VeltoImage {
    uintptr_t start;
    uintptr_t end;
    const char* name;
};

bool velto_crash_install(const char* directory, const char* reportName, const char* markerName, const char* header);
VeltoActivity velto_crash_activity(bool worker, VeltoActivity activity);
const char* velto_load_images(void);
const VeltoImage* velto_image(uintptr_t address);

}  // extern "C"
