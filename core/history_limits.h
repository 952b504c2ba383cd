#pragma once

#include <cstdint>

namespace velto {

// The fixed numbers of the history and its timing. The timings are kept in whole
// milliseconds, the unit the shell extension is told them in, and read in seconds.
struct HistoryLimits {
    HistoryLimits() = delete;

    static constexpr std::int64_t capacity = 100;
    static constexpr std::int64_t menuRows = 6;
    // A full menu keeps the selected visit in its middle, with this many visits before it.
    static constexpr std::int64_t menuRowsBeforeSelected = menuRows / 2;
    static constexpr std::int64_t holdMilliseconds = 420;
    static constexpr std::int64_t activationTimeoutMilliseconds = 900;
    static constexpr std::int64_t tabIntervalMilliseconds = 160;
    static constexpr double holdDuration = holdMilliseconds / 1000.0;
    static constexpr double activationTimeout = activationTimeoutMilliseconds / 1000.0;
    static constexpr double tabInterval = tabIntervalMilliseconds / 1000.0;
};

}  // namespace velto
