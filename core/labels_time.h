#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "core/visit.h"

namespace velto {

// Formats time stamps as the time of day in a locale's short time style, with no date.
// Labels::time keeps one for the user's locale and time zone; tests make their own.
class TimeFormatter {
public:
    // The time zone defaults to the process's (TZ, else the system's).
    explicit TimeFormatter(const icu::Locale& locale, std::unique_ptr<icu::TimeZone> zone = nullptr);

    // Empty only when ICU could make no formatter at all.
    std::string format(TimePoint time) const;

private:
    std::unique_ptr<icu::DateFormat> format_;
    // ICU does not promise that one formatter may format on two threads at once.
    mutable std::mutex mutex_;
};

}  // namespace velto
