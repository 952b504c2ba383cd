#pragma once

#include <array>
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
//
// Formatting is costly and a menu shows the same few minutes again and again, so the
// texts of the last few minutes are kept: a text serves every time stamp of the same
// minute of local time, as long as the zone's offset stays the same within it.
class TimeFormatter {
public:
    // The time zone defaults to the process's (TZ, else the system's).
    explicit TimeFormatter(const icu::Locale& locale, std::unique_ptr<icu::TimeZone> zone = nullptr);

    // Empty only when ICU could make no formatter at all.
    std::string format(TimePoint time) const;

private:
    // A text and the span of time stamps, in milliseconds since the epoch, that it serves.
    struct Kept {
        UDate from = 0;
        UDate until = 0;  // exclusive; from == until keeps nothing
        std::string text;
    };
    static constexpr std::size_t keptTexts = 8;  // more than the rows of a menu

    // The span around `time` within which the text cannot change; empty when that is not
    // known (a pattern that shows seconds, a zone that does not list its transitions).
    void spanAround(UDate time, UDate& from, UDate& until) const;

    std::unique_ptr<icu::DateFormat> format_;
    bool showsMinutesAtMost_ = false;
    // ICU does not promise that one formatter may format on two threads at once; the
    // kept texts are guarded by the same lock.
    mutable std::mutex mutex_;
    mutable std::array<Kept, keptTexts> kept_;
    mutable std::size_t nextKept_ = 0;
};

}  // namespace velto
