#pragma once
// A recording stand-in for the desktop layer's window-state functions, linked in place of
// the real layer into the glue's unit test. Every call is logged as one text; the answers
// are set by the test.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/velto_desktop.h"

struct VeltoCapture {
    int number;  // which capture this is: 1, 2, ...
};

namespace velto::test {

struct RecordingDesktop {
    std::mutex lock;
    std::vector<std::string> calls;
    int captures = 0;
    int live = 0;  // captures not yet discarded
    bool captureFails = false;
    bool hasTab = false;       // every capture's answer to velto_has_tab
    bool tabSelected = false;  // and to velto_tab_selected
    bool frameReadable = true;
    VeltoFrame frame{11, 22, 333, 444};
    bool focused = true;
    // Run inside velto_capture, before it answers (on the visit worker).
    std::function<void()> onCapture;
    // Run inside velto_restore and velto_restore_tab with the request (on the visit worker).
    std::function<void(const VeltoCapture*, const VeltoRestoreRequest&)> onRestore;

    void record(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard guard(lock);
        return std::exchange(calls, {});
    }
    void reset() {
        std::lock_guard guard(lock);
        calls.clear();
        captureFails = false;
        hasTab = false;
        tabSelected = false;
        frameReadable = true;
        focused = true;
        captures = 0;
        onCapture = nullptr;
        onRestore = nullptr;
    }
};

RecordingDesktop& desktop();

}  // namespace velto::test
