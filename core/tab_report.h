#pragma once
// What one tab sample of the visit memory found, waiting for the next tracking call to
// apply it to the history. Only the visit memory makes and reads these.

#include <cstdint>
#include <optional>
#include <set>

#include "core/window.h"

namespace velto {

struct TabReport {
    // The visit that was current when the sample was started.
    int64_t sequence;
    // The window handed to the tracking call that started the sample.
    Window window;
    // Tab identity of a visit whose stored state shows the same tab as the sample.
    std::optional<int64_t> matching;
    // Tab identities whose tabs no longer exist.
    std::set<int64_t> closed;
    // The sample captured a new state (false when it reused a stored one).
    bool captured;
};

}  // namespace velto
