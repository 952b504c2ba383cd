#include "app/live_state.h"

#include <stdexcept>

namespace velto {

std::optional<LiveState> LiveState::capture(const Window& window) {
    if (!capturable(window)) return std::nullopt;
    VeltoCapture* handle = velto_capture(*window.processID(), window.title().c_str());
    if (!handle) return std::nullopt;
    return LiveState(handle);
}

namespace {

// Checked before the shared pointer takes it: a pointer constructor that throws still runs
// its deleter, and the desktop layer's discard is not to see a null capture.
std::shared_ptr<VeltoCapture> owning(VeltoCapture* handle) {
    if (!handle) throw std::invalid_argument("LiveState needs a capture");
    return std::shared_ptr<VeltoCapture>(handle, velto_discard);
}

}  // namespace

LiveState::LiveState(VeltoCapture* handle) : handle_(owning(handle)) {}

bool LiveState::hasTab() const { return velto_has_tab(handle_.get()); }
bool LiveState::isSelected() const { return velto_tab_selected(handle_.get()); }
bool LiveState::isOpen() const { return velto_tab_open(handle_.get()); }
bool LiveState::sameTab(const LiveState& other) const { return velto_same_tab(handle_.get(), other.handle_.get()); }

}  // namespace velto
