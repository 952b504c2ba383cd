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

// Opens the report directory (which must exist, be a real directory owned by this user;
// it is set to 0700), keeps copies of the texts, gathers the image table and installs the
// handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP. At the first of them
// the handler creates `reportName` in the directory (never through an existing name),
// writes `header` and the body, removes `markerName` (when not empty) and passes the
// signal on. Call once, on the main thread; later calls return true and change nothing.
// False when the directory is unusable, a copy fails or a signal could not be taken.
bool velto_crash_install(const char* directory, const char* reportName, const char* markerName, const char* header);

// Sets the main (worker false) or visit-worker slot and returns its previous value; the
// caller puts that back when its work ends. Works whether or not the handler is installed.
VeltoActivity velto_crash_activity(bool worker, VeltoActivity activity);

// Records the loaded images once; returns the main program's GNU build id in lower-case
// hex, empty when it has none.
const char* velto_load_images(void);

// The first recorded image whose range holds the address, or null.
const VeltoImage* velto_image(uintptr_t address);

}  // extern "C"
