/*
 * Records the window-state calls in the object behind desktop() and answers from its fields. Calls
 * may come from a worker thread while the test thread reads or changes the record, so the fields
 * are used under its lock. The test's hooks are the exception: they are copied under the lock and
 * run after it is released.
 */
#include "tests/app/glue/recording_desktop.h"

#include <string>

namespace velto::test {

RecordingDesktop& desktop() {
    static RecordingDesktop instance;
    return instance;
}

}  // namespace velto::test

using velto::test::desktop;

namespace {
std::string text(const char* value) { return value ? value : "(null)"; }
std::string number(const VeltoCapture* capture) { return capture ? std::to_string(capture->number) : "null"; }

// The call is logged before the hook runs, so a hook finds it in the record. Both callers' names
// begin with "restore", so counting by that prefix includes tab restores.
void restored(const std::string& call, const VeltoCapture* capture, const VeltoRestoreRequest& request) {
    desktop().record(call + " " + number(capture) + " window " + std::to_string(request.window) + " bus " +
                     text(request.busName) + " path " + text(request.objectPath));
    std::function<void(const VeltoCapture*, const VeltoRestoreRequest&)> hook;
    {
        std::lock_guard guard(desktop().lock);
        // The lock is not recursive: a hook that called back into these functions while it was
        // held would deadlock.
        hook = desktop().onRestore;
    }
    if (hook) hook(capture, request);
}
}  // namespace

extern "C" {

VeltoCapture* velto_capture(int32_t pid, const char* title) {
    desktop().record("capture " + std::to_string(pid) + " " + text(title));
    std::function<void()> hook;
    {
        std::lock_guard guard(desktop().lock);
        hook = desktop().onCapture;
    }
    // A hook may block here to keep a capture under way; other threads can still record calls
    // meanwhile. It runs before captureFails is read, so it can still change the outcome.
    if (hook) hook();
    std::lock_guard guard(desktop().lock);
    if (desktop().captureFails) return nullptr;
    ++desktop().live;
    // Only successful captures use up a number: a success, a failure and a success give 1, null
    // and 2.
    return new VeltoCapture{++desktop().captures};
}

void velto_discard(VeltoCapture* capture) {
    // The number is read from the capture, so this has to come before the delete.
    desktop().record("discard " + number(capture));
    {
        std::lock_guard guard(desktop().lock);
        --desktop().live;
    }
    delete capture;
}

bool velto_has_tab(const VeltoCapture* capture) {
    desktop().record("hasTab " + number(capture));
    std::lock_guard guard(desktop().lock);
    return desktop().hasTab;
}
bool velto_tab_selected(const VeltoCapture* capture) {
    desktop().record("selected " + number(capture));
    std::lock_guard guard(desktop().lock);
    return desktop().tabSelected;
}
bool velto_tab_open(const VeltoCapture* capture) {
    desktop().record("open " + number(capture));
    return true;
}
bool velto_same_tab(const VeltoCapture* a, const VeltoCapture* b) {
    // Even a capture compared with itself gets false.
    desktop().record("sameTab " + number(a) + " " + number(b));
    return false;
}

void velto_restore(const VeltoCapture* capture, VeltoRestoreRequest request) { restored("restore", capture, request); }

void velto_restore_tab(const VeltoCapture* capture, VeltoRestoreRequest request) {
    restored("restoreTab", capture, request);
}

bool velto_frame(uint32_t window, VeltoFrame* frame) {
    desktop().record("frame " + std::to_string(window));
    std::lock_guard guard(desktop().lock);
    // On failure the caller's frame is left untouched.
    if (!desktop().frameReadable) return false;
    *frame = desktop().frame;
    return true;
}

// Only logs: velto_frame goes on answering with the frame the test set.
void velto_move(uint32_t window, VeltoFrame frame) {
    desktop().record("move " + std::to_string(window) + " " + std::to_string(frame.x) + "," + std::to_string(frame.y) +
                     " " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
}

bool velto_focused(uint32_t window) {
    desktop().record("focused " + std::to_string(window));
    std::lock_guard guard(desktop().lock);
    return desktop().focused;
}

}  // extern "C"
