#pragma once
// One captured window state of the desktop layer, shared by every copy of this handle and
// released with velto_discard when the last copy goes. The visit memory stores these per
// visit and asks them the tab questions on its worker.

#include <memory>
#include <optional>

#include "core/window.h"
#include "desktop/velto_desktop.h"

namespace velto {

class LiveState {
public:
    // Captures the window's state through the accessibility bus (visit worker only).
    // Nothing without a usable process id or when the capture fails.
    static std::optional<LiveState> capture(const Window& window);
    // The window has a usable process id (present and above 0): without one, capture()
    // answers nothing without asking the desktop layer.
    static bool capturable(const Window& window) { return window.processID().value_or(0) > 0; }

    // Takes ownership of a non-null capture.
    explicit LiveState(VeltoCapture* handle);

    VeltoCapture* handle() const { return handle_.get(); }

    bool hasTab() const;
    bool isSelected() const;
    bool isOpen() const;
    bool sameTab(const LiveState& other) const;  // this capture first

private:
    std::shared_ptr<VeltoCapture> handle_;
};

}  // namespace velto
