/*
 * Reads the time through one atomic pointer, where null stands for the system's clock.
 */
#include "core/monotonic_clock.h"

#include <time.h>

#include <atomic>

namespace velto {

namespace {
std::atomic<MonotonicClock::Source> replacement{nullptr};
}  // namespace

double MonotonicClock::now() {
    // Loaded once, so a concurrent replace cannot make it null between test and call.
    Source source = replacement.load(std::memory_order_acquire);
    return source ? source() : system();
}

double MonotonicClock::system() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

MonotonicClock::Source MonotonicClock::replace(Source source) {
    return replacement.exchange(source, std::memory_order_acq_rel);
}

}  // namespace velto
