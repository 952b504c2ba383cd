#pragma once

#include <cstdint>

namespace velto {

// The fixed numbers of the history and its timing (seconds).
struct HistoryLimits {
    HistoryLimits() = delete;

    static constexpr std::int64_t capacity = 100;
    static constexpr std::int64_t menuRows = 6;
    static constexpr double holdDuration = 0.42;
    static constexpr double activationTimeout = 0.9;
    static constexpr double tabInterval = 0.16;
};

}  // namespace velto
