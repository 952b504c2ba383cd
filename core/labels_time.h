#pragma once

#include <array>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "core/history_limits.h"
#include "core/short_time_table.h"
#include "core/visit.h"

namespace velto {

// Formats time stamps as the time of day in a locale's short time style, with no date,
// in the process's time zone (TZ, else the system's). Labels::time keeps one for the
// user's locale; tests make their own.
//
// The texts are ICU's, read from a table made when the program is built; a locale the
// table does not name falls back as ICU falls back: "de_AT_X" to "de_AT", then "de",
// then the root locale.
//
// The C library's local time takes a lock and a search of the zone's transitions, and a
// menu shows the same few minutes again and again, so the texts of the last few minutes
// are kept: a text serves every time stamp of the same minute of local time, as long as
// the zone's offset stays the same within it.
class TimeFormatter {
public:
    // `locale` as the environment gives it ("de_DE.UTF-8", "sr_RS@latin", "C") or as ICU
    // names it ("sr_Latn_RS"); empty for the root locale.
    explicit TimeFormatter(std::string_view locale);

    // Empty only when the C library cannot tell the local time.
    std::string format(TimePoint time) const;

private:
    // A text and the span of seconds since the epoch that it serves.
    struct Kept {
        std::time_t from = 0;
        std::time_t until = 0;  // exclusive; from == until keeps nothing
        std::string text;
    };
    // More than the rows of a menu, so that the minutes of the rows on show stay kept while
    // those of new visits come in.
    static constexpr std::size_t keptTexts = HistoryLimits::menuRows + 2;

    std::string textAt(const std::tm& local) const;

    const short_times::Style* style_;
    // Several threads may format at once; the kept texts are guarded by one lock.
    mutable std::mutex mutex_;
    mutable std::array<Kept, keptTexts> kept_;
    mutable std::size_t nextKept_ = 0;
};

}  // namespace velto
