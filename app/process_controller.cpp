// The process-wide controller and the plain callbacks through which the desktop layer,
// which passes no context pointer, reaches it.

#include "app/controller.h"

namespace velto {
namespace {

// Main thread only, like the callbacks.
Controller* shared = nullptr;

}  // namespace

void setProcessController(Controller* controller) { shared = controller; }

Controller* processController() { return shared; }

void performAction(VeltoAction action, uint64_t datum) {
    if (shared) shared->perform(action, datum);
}

bool wantsTitle(const char* application) { return shared && shared->wantsTitle(application); }

void windowReported(uint32_t window, int32_t processID, const char* application, const char* title) {
    if (shared) shared->windowReported(window, processID, application, title);
}

}  // namespace velto
