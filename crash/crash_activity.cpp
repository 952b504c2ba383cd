// The two activity slots: what the main thread and the visit worker are doing.

#include "crash/crash_internal.h"

namespace velto::crash {

std::atomic<VeltoActivity> mainSlot{VeltoActivity::idle};
std::atomic<VeltoActivity> workerSlot{VeltoActivity::idle};

const char* activity_name(VeltoActivity activity) {
    static const char* const names[] = {
        "idle",         "window tracking", "navigation",        "history menu",
        "tab tracking", "state capture",   "state restoration", "snapshot cleanup",
    };
    auto index = static_cast<uint32_t>(activity);
    return index < sizeof names / sizeof names[0] ? names[index] : nullptr;
}

}  // namespace velto::crash

extern "C" VeltoActivity velto_crash_activity(bool worker, VeltoActivity activity) {
    return (worker ? velto::crash::workerSlot : velto::crash::mainSlot).exchange(activity);
}
