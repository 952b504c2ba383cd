// The two activity slots: what the main thread and the visit worker are doing.

#include "crash/velto_crash.h"

#include <atomic>

namespace {
std::atomic<VeltoActivity> mainSlot{VeltoActivity::idle};
std::atomic<VeltoActivity> workerSlot{VeltoActivity::idle};
}  // namespace

extern "C" VeltoActivity velto_crash_activity(bool worker, VeltoActivity activity) {
    return (worker ? workerSlot : mainSlot).exchange(activity);
}
