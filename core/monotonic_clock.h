#pragma once
// The monotonic clock that deadlines and sampling times are read from, in seconds. All
// reads go through MonotonicClock::now(), so that tests can put a clock of their own in
// place of the system's.

namespace velto {

struct MonotonicClock {
    // A replacement clock: seconds on a scale that never goes back. It may be called from
    // any thread.
    using Source = double (*)();

    // Seconds of the current source; the system's clock unless a test replaced it.
    static double now();

    // Seconds of CLOCK_MONOTONIC.
    static double system();

    // Makes `source` the clock behind now() (null: the system's clock again) and returns
    // the source it replaced (null when that was the system's clock).
    static Source replace(Source source);
};

}  // namespace velto
