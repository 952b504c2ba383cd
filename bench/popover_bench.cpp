// Time of one full rebuild of the history popover (velto_begin, the header button, two
// section headings and six rows) in the running GTK application on a private Xvfb, the
// X server's count of the pointer queries each rebuild makes, and the process's resident
// memory and threads with the bar up. The pointer rests on another program's window, as
// it does when a focus change rebuilds the popover, so a query walks the window tree down
// to that window as it would on a desktop.
//
// bench/CMakeLists.txt also builds this benchmark with the popover code of an earlier
// commit (popover_bench_before), to be run beside this one.

#include <benchmark/benchmark.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "desktop/velto_desktop.h"
#include "tests/fixtures/x11/x11_request_count.h"
#include "tests/fixtures/x11/x11_support.h"
#include "tests/harness/desktop_session.h"

namespace {

// A line of /proc/self/status ("VmRSS:", "Threads:") as a number.
double status(const std::string& key) {
    std::ifstream file("/proc/self/status");
    for (std::string line; std::getline(file, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size()));
    return 0;
}

void rebuild() {
    velto_begin(true, true, false);
    velto_button("Velto", VeltoAction::settings, false);
    velto_label("Back");
    const char* titles[] = {"Downloads",  "notes.txt – Text Editor",
                            "Terminal",   "Release checklist for the next version",
                            "Calculator", "Some tool"};
    const char* applications[] = {"org.gnome.Nautilus",   "gnome-text-editor",    "org.gnome.Terminal",
                                  "org.gnome.TextEditor", "org.gnome.Calculator", "Some-Tool"};
    for (uint64_t i = 0; i < 6; ++i) {
        if (i == 3) velto_label("Forward");
        velto_row(i + 1, titles[i], applications[i], "10:02", i == 2, true);
    }
}

// The X id of this process's bar, which names its toolkit's connection to the server.
uint32_t ownWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    auto window = velto::ref(G_OBJECT(g_list_model_get_item(toplevels, 0)));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.get()));
    return static_cast<uint32_t>(gdk_x11_surface_get_xid(surface));
}

// Let GTK finalize what the rebuilds removed before the next run.
void settle() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

void PopoverRebuild(benchmark::State& state) {
    for (auto _ : state) rebuild();
    settle();
}
BENCHMARK(PopoverRebuild)->Unit(benchmark::kMicrosecond);

// Counted by the X server, apart from the timing (recording makes the server do more for
// each request): the pointer queries and all the requests that the rebuilds send. GTK's
// next frame, which lays out and draws what changed, comes after them.
void RequestsPerRebuild(benchmark::State& state) {
    velto::test::XRequestCount queries(ownWindow(), velto::test::pointerQueries());
    velto::test::XRequestCount requests(ownWindow());
    for (auto _ : state) rebuild();
    auto perRebuild = [](int count) { return benchmark::Counter(count, benchmark::Counter::kAvgIterations); };
    state.counters["pointer_queries"] = perRebuild(queries.take());
    state.counters["requests"] = perRebuild(requests.take());
    settle();
}
BENCHMARK(RequestsPerRebuild)->Iterations(20)->Unit(benchmark::kMicrosecond);

void BarMemory(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(status("VmRSS:"));
    state.counters["resident_kB"] = status("VmRSS:");
    state.counters["threads"] = status("Threads:");
}
BENCHMARK(BarMemory)->Iterations(1);

int argc_ = 0;
char** argv_ = nullptr;

void performAction(VeltoAction action, uint64_t) {
    if (action != VeltoAction::started) return;
    g_idle_add(
        [](gpointer) -> gboolean {
            benchmark::Initialize(&argc_, argv_);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            velto_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    argc_ = argc;
    argv_ = argv;
    setenv("GTK_A11Y", "none", 1);
    velto::test::DesktopSession session({.accessibility = false});
    // A window in the middle of the screen, away from the bar, with the pointer on it.
    velto::test::FixtureWindow window({"--geometry", "340,200,600,400"});
    velto::test::XClient().movePointer(640, 400);
    return velto_run(performAction, 0.42);
}
