// Time of one full rebuild of the history popover (velto_begin, the header button, two
// section headings and six rows) in the running GTK application on a private Xvfb, and
// the process's resident memory and threads with the bar up.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/velto_desktop.h"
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

void PopoverRebuild(benchmark::State& state) {
    for (auto _ : state) rebuild();
    // Let GTK finalize what the rebuilds removed before the next run.
    while (g_main_context_iteration(nullptr, FALSE)) {}
}
BENCHMARK(PopoverRebuild)->Unit(benchmark::kMicrosecond);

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
    return velto_run(performAction, 0.42);
}
