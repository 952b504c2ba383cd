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
// it is set to 0700), keeps copies of the texts, gathers the image table, gives the
// calling thread an alternate signal stack for as long as the process lives and installs
// the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP. At the first of
// them the handler creates `reportName` in the directory (never through an existing name)
// and writes `header` and the body. When the report went in whole it removes `markerName`
// (when not empty); an empty or cut report (a full disk) is removed instead, so that it
// never takes a complete report's place. Then it passes the signal on. Call once, on the
// main thread; later calls return true and change nothing. False when the directory is
// unusable, a copy fails, no alternate stack could be set up or a signal could not be
// taken.
bool velto_crash_install(const char* directory, const char* reportName, const char* markerName, const char* header);

// Gives the calling thread an alternate signal stack, large enough for the signal's frame
// and the handler, so that a thread that overflows its own stack still gets its report.
// A thread that has one already keeps it; the stack given here goes when the thread ends.
// velto_crash_install gives the installing thread its own. False when none could be set up.
bool velto_crash_alternate_stack(void);

// Sets the main (worker false) or visit-worker slot and returns its previous value; the
// caller puts that back when its work ends. Works whether or not the handler is installed.
VeltoActivity velto_crash_activity(bool worker, VeltoActivity activity);

// Records the loaded images once; returns the main program's GNU build id in lower-case
// hex, empty when it has none.
const char* velto_load_images(void);

// The first recorded image whose range holds the address, or null.
const VeltoImage* velto_image(uintptr_t address);

}  // extern "C"
