#pragma once
// The reply to a command: what the shell extension shows and does next.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/history_limits.h"
#include "core/window.h"

namespace velto::Shell {

// One menu row.
struct Row {
    int64_t sequence = 0;
    Window window;
    std::string time;  // the visit's time of day, as the user's locale shows it

    bool operator==(const Row&) const = default;
};

struct Snapshot {
    int64_t generation = 0;
    std::optional<int64_t> cursor;  // the selected visit
    std::vector<Row> rows;
    bool back = false;
    bool forward = false;
    std::optional<uint64_t> activate;  // the window the extension is to activate
    std::optional<int64_t> departed;
    std::optional<uint64_t> previousWindow;
    std::optional<int64_t> destination;
    std::vector<int64_t> live;  // every visit's sequence, oldest first

    // Timings for the extension, in milliseconds: the activation timeout plus one, the
    // long-press time and the tab sampling interval. The program does not use them itself.
    static constexpr int64_t retryAfter = HistoryLimits::activationTimeoutMilliseconds + 1;
    static constexpr int64_t holdDuration = HistoryLimits::holdMilliseconds;
    static constexpr int64_t tabInterval = HistoryLimits::tabIntervalMilliseconds;
};

class JsonWriter;

// The reply as a JSON object. The keys come in the order in which replies have always
// been written (sorted by name), although the peer looks them up by name; absent values
// are left out, never written as null.
void write(JsonWriter& json, const Snapshot& snapshot);

}  // namespace velto::Shell
