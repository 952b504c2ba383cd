// The history's hot paths on a full history of 100 visits, and the JSON form of a window.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/history_limits.h"
#include "core/window_history.h"
#include "core/window_json.h"

namespace {

using velto::Window;
using velto::WindowHistory;

velto::TimePoint at() { return velto::TimePoint(std::chrono::seconds(1)); }

// A full history of distinct windows with a selected visit in the middle.
WindowHistory fullHistory() {
    WindowHistory history(velto::HistoryLimits::capacity);
    for (std::uint64_t id = 1; id <= velto::HistoryLimits::capacity; ++id) {
        history.observe(Window(id, "application " + std::to_string(id % 7), "window title " + std::to_string(id),
                               static_cast<std::int32_t>(1000 + id)),
                        at(), 0);
    }
    history.request(history.visits()[50].sequence(), 0);
    return history;
}

// Alternating focus between two windows keeps the history full and exercises record().
void BM_ObserveNewWindow(benchmark::State& state) {
    WindowHistory history = fullHistory();
    history.observe(std::nullopt, at(), 10);  // drop the pending target
    const Window windows[] = {Window(500, "editor", "notes"), Window(501, "terminal", "shell")};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.observe(windows[i++ % 2], at(), 10));
    }
}
BENCHMARK(BM_ObserveNewWindow);

// The same window observed again: the scan ends at the current visit with no change.
void BM_ObserveSameWindow(benchmark::State& state) {
    WindowHistory history = fullHistory();
    history.observe(std::nullopt, at(), 10);
    const Window window = history.visits().back().window();
    for (auto _ : state) benchmark::DoNotOptimize(history.observe(window, at(), 10));
}
BENCHMARK(BM_ObserveSameWindow);

void BM_Menu(benchmark::State& state) {
    const WindowHistory history = fullHistory();
    for (auto _ : state) benchmark::DoNotOptimize(history.menu());
}
BENCHMARK(BM_Menu);

void BM_Destination(benchmark::State& state) {
    const WindowHistory history = fullHistory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.destination(velto::Direction::back));
        benchmark::DoNotOptimize(history.destination(velto::Direction::forward));
    }
}
BENCHMARK(BM_Destination);

const Window kWindow = Window::fromFields(94371843, "org.gnome.TextEditor", "notes.txt — Text Editor", 4242,
                                          "org.gnome.TextEditor.desktop", ":1.87", "/org/gnome/TextEditor");

void BM_WindowToJson(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velto::windowToJson(kWindow).dump());
}
BENCHMARK(BM_WindowToJson);

void BM_WindowFromJson(benchmark::State& state) {
    const std::string text = velto::windowToJson(kWindow).dump();
    for (auto _ : state) {
        benchmark::DoNotOptimize(velto::windowFromJson(nlohmann::json::parse(text)));
    }
}
BENCHMARK(BM_WindowFromJson);

}  // namespace
