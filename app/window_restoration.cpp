#include "app/window_restoration.h"

#include <string>
#include <utility>

#include "app/shell_output.h"
#include "app/x11_window_id.h"

namespace velto {
namespace {

void saveFrame(std::map<int64_t, VeltoFrame>& frames, const Visit& visit) {
    VeltoFrame frame{};
    auto window = x11WindowId(visit.window().id());
    if (window && velto_frame(*window, &frame)) {
        frames[visit.sequence()] = frame;
        return;
    }
    // Maximized, hidden or fullscreen when left: an older frame must not come back later.
    frames.erase(visit.sequence());
}

void moveBack(const Visit& visit, const VeltoFrame& frame) {
    if (auto window = x11WindowId(visit.window().id())) velto_move(*window, frame);
}

}  // namespace

void WindowRestoration::apply(const VisitTransition& transition) {
    // First, so that a restore still queued from an earlier transition finds itself stale
    // while the work queued below runs under the new revision.
    memory->cancel();
    // The departed visit before the destination: its capture is queued ahead of the
    // restore on the same serial worker.
    if (const std::optional<Visit>& departed = transition.departed()) {
        if (x11) saveFrame(frames, *departed);
        if (departureMayStore(*departed))
            memory->saveDeparture(*departed, [visit = *departed] { return captureDeparture(visit); });
    }
    if (const std::optional<Visit>& destination = transition.destination()) {
        // Entries exist only in X11 mode.
        if (auto frame = frames.find(destination->sequence()); frame != frames.end())
            moveBack(*destination, frame->second);
        memory->restore(*destination, [visit = *destination, x11 = x11](const LiveState& state, VisitStateKind kind,
                                                                        const auto& valid) {
            restoreState(state, kind, valid, visit, x11);
        });
    }
}

// A window without a process id captures nothing, and storing nothing for a visit
// changes its state only when the visit has no tab and a state is stored for it already:
// one captured when it was left before, while its window still had a process id (a visit
// without a tab keeps its sequence when its window's fields change). Any other such
// departure is not queued, so the worker is not woken for it.
bool WindowRestoration::departureMayStore(const Visit& visit) {
    if (LiveState::capturable(visit.window())) {
        capturedOnDeparture.insert(visit.sequence());
        return true;
    }
    return !visit.tab() && capturedOnDeparture.contains(visit.sequence());
}

std::optional<LiveState> captureWindow(const Window& window) { return LiveState::capture(window); }

std::optional<LiveState> captureDeparture(const Visit& visit) { return LiveState::capture(visit.window()); }

FocusCheck focusCheck(std::function<bool()> valid, const Visit& visit, bool x11) {
    auto active = [valid = std::move(valid), x11, id = visit.window().id()] {
        return valid() && (!x11 || hasX11Focus(id));
    };
    return FocusCheck{std::move(active), visit};
}

void restoreState(const LiveState& state, VisitStateKind kind, const std::function<bool()>& valid, const Visit& visit,
                  bool x11) {
    FocusCheck check = focusCheck(valid, visit, x11);
    // Both texts stay alive until velto_restore has returned.
    std::string busName = visit.window().busName().value_or("");
    std::string objectPath = visit.window().objectPath().value_or("");
    std::optional<uint32_t> window = x11 ? x11WindowId(visit.window().id()) : std::optional<uint32_t>(0);
    if (!window) return;
    VeltoRestoreRequest request{*window, busName.c_str(), objectPath.c_str(), isActive, requestTab, &check};
    // What else a sampled state holds may be long out of date: the user kept working in
    // the window after it was captured.
    if (kind == VisitStateKind::departure)
        velto_restore(state.handle(), request);
    else
        velto_restore_tab(state.handle(), request);
}

bool isActive(void* context) {
    if (!context) return false;
    return static_cast<FocusCheck*>(context)->active();
}

bool requestTab(void* context, int32_t tab) {
    if (!context) return false;
    auto* check = static_cast<FocusCheck*>(context);
    if (!check->active()) return false;
    Shell::TabRequest request{tab, check->visit.window().id(), check->visit.sequence()};
    return !Shell::write(request);
}

}  // namespace velto
