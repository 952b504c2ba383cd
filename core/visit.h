#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/window.h"

namespace velto {

// Wall-clock time stamp of a visit; deadlines use monotonic seconds as plain doubles.
using TimePoint = std::chrono::system_clock::time_point;

class WindowHistory;

// One entry of the history: a window at a moment, numbered by sequence and optionally
// bound to a tab (the sequence of the visit at which that tab was first seen). Only the
// history changes the window and the tab of a visit it holds.
class Visit {
public:
    Visit(std::int64_t sequence, Window window, TimePoint time, std::optional<std::int64_t> tab = std::nullopt)
        : sequence_(sequence), window_(std::move(window)), time_(time), tab_(tab) {}

    std::int64_t sequence() const { return sequence_; }
    const Window& window() const { return window_; }
    TimePoint time() const { return time_; }
    std::optional<std::int64_t> tab() const { return tab_; }

    friend bool operator==(const Visit&, const Visit&) = default;

private:
    friend class WindowHistory;

    std::int64_t sequence_;
    Window window_;
    TimePoint time_;
    std::optional<std::int64_t> tab_;
};

// A step through the history; the raw values are those the protocol and the headings use.
enum class Direction : int { back = -1, forward = 1 };

// -1 gives back, 1 forward, anything else nothing.
constexpr std::optional<Direction> directionFromRaw(std::int64_t raw) {
    if (raw == -1) return Direction::back;
    if (raw == 1) return Direction::forward;
    return std::nullopt;
}

constexpr int rawValue(Direction direction) { return static_cast<int>(direction); }

}  // namespace velto
