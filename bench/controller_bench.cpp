// The GTK-mode controller's main-thread work over a desktop layer that does nothing: a
// render of a full history view and of an excluded-apps page, and one observe action
// from the report to the render on a full history of 100 visits.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/controller.h"
#include "core/history_limits.h"
#include "core/preferences_store.h"
#include "tests/harness/test_files.h"

namespace {

// What the null velto_observe reports.
struct Report {
    uint32_t window = 0;
    std::string application;
    std::string title;
} active;

}  // namespace

extern "C" {
void velto_show(void) {}
void velto_hide(void) {}
void velto_begin(bool, bool, bool) {}
void velto_label(const char* text) { benchmark::DoNotOptimize(text); }
void velto_button(const char* text, VeltoAction, bool) { benchmark::DoNotOptimize(text); }
void velto_app_button(const char* text, uint64_t, bool) { benchmark::DoNotOptimize(text); }
void velto_row(uint64_t, const char* title, const char*, const char* detail, bool, bool) {
    benchmark::DoNotOptimize(title);
    benchmark::DoNotOptimize(detail);
}
void velto_quit(void) {}
void velto_open_reports(const char*) {}
void velto_observe(VeltoWantsTitle wantsTitle, VeltoWindowReported windowReported) {
    const char* application = active.application.c_str();
    windowReported(active.window, 1000, application, wantsTitle(application) ? active.title.c_str() : nullptr);
}
bool velto_focused(uint32_t window) { return window == active.window; }
bool velto_frame(uint32_t, VeltoFrame* frame) {
    *frame = VeltoFrame{10, 20, 800, 600};
    return true;
}
void velto_move(uint32_t, VeltoFrame) {}
bool velto_activate(uint32_t) { return true; }
bool velto_shortcuts(bool) { return true; }
bool velto_mouse_buttons(bool, bool) { return true; }
// Nothing is captured, so nothing is stored or restored.
VeltoCapture* velto_capture(int32_t, const char*) { return nullptr; }
bool velto_has_tab(const VeltoCapture*) { return false; }
bool velto_tab_selected(const VeltoCapture*) { return false; }
bool velto_tab_open(const VeltoCapture*) { return false; }
bool velto_same_tab(const VeltoCapture*, const VeltoCapture*) { return false; }
void velto_discard(VeltoCapture*) {}
void velto_restore(const VeltoCapture*, VeltoRestoreRequest) {}
void velto_restore_tab(const VeltoCapture*, VeltoRestoreRequest) {}
}  // extern "C"

namespace {

using velto::Controller;

// A controller over a preferences store in a fresh temporary directory, started, with a
// full history of distinct windows of 40 applications.
class Bench {
public:
    Bench() {
        store_ = std::make_shared<velto::PreferencesStore>(directory_.path() / "preferences.json");
        velto::LoginItem login(
            false, store_, false, [] { return velto::LoginState::unavailable; }, [](bool) {});
        controller_ = std::make_unique<Controller>(velto::Preferences(store_), std::move(login));
        velto::setProcessController(controller_.get());
        controller_->perform(VeltoAction::started, 0);
        for (uint32_t id = 1; id <= velto::HistoryLimits::capacity; ++id) focus(id);
    }
    ~Bench() {
        velto::setProcessController(nullptr);
        controller_->restoration().memory->drain();
        controller_.reset();
        store_.reset();
    }

    // Window `id` becomes active and the poll reports it.
    void focus(uint32_t id) {
        active = Report{id, "application " + std::to_string(id % 40), "window title " + std::to_string(id)};
        controller_->perform(VeltoAction::observe, 0);
    }

    Controller& controller() { return *controller_; }

private:
    velto::test::TemporaryDirectory directory_;
    std::shared_ptr<velto::PreferencesStore> store_;
    std::unique_ptr<Controller> controller_;
};

void BM_RenderHistoryView(benchmark::State& state) {
    Bench bench;
    // Back three times: earlier and later visits around the selected one.
    for (int i = 0; i < 3; ++i) bench.controller().perform(VeltoAction::back, 0);
    for (auto _ : state) bench.controller().render();
}
BENCHMARK(BM_RenderHistoryView);

void BM_RenderExcludedAppsPage(benchmark::State& state) {
    Bench bench;
    bench.controller().perform(VeltoAction::apps, 0);
    bench.controller().perform(VeltoAction::nextPage, 0);
    bench.controller().perform(VeltoAction::nextPage, 0);
    for (auto _ : state) bench.controller().render();
}
BENCHMARK(BM_RenderExcludedAppsPage);

// Focus alternating between two windows keeps the history full; every report adds a visit,
// applies the transition and renders.
void BM_ObserveActionToRender(benchmark::State& state) {
    Bench bench;
    uint32_t windows[] = {500, 501};
    size_t i = 0;
    for (auto _ : state) bench.focus(windows[i++ % 2]);
    state.counters["visits"] = static_cast<double>(bench.controller().history().visits().size());
}
BENCHMARK(BM_ObserveActionToRender);

}  // namespace

BENCHMARK_MAIN();
