#pragma once

#include <string>
#include <string_view>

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
class TimeFormatter {
public:
    // `locale` as the environment gives it ("de_DE.UTF-8", "sr_RS@latin", "C") or as ICU
    // names it ("sr_Latn_RS"); empty for the root locale.
    explicit TimeFormatter(std::string_view locale);

    // Empty only when the C library cannot tell the local time.
    std::string format(TimePoint time) const;

private:
    const short_times::Style* style_;
};

}  // namespace velto
