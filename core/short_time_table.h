#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The table TimeFormatter reads: how ICU's short time style shows each minute of the day,
// for every locale name ICU knows and every POSIX locale name the C library supports.
// It is generated at build time (core/tools/generate_short_times.cpp) from the ICU the
// program is built with; the look-up is core/short_time_lookup.cpp. Texts are offsets into one pool, so the table needs
// no relocations when the program starts.
namespace velto::short_times {

// A UTF-8 text in `pool`.
struct Text {
    std::uint32_t offset;
    std::uint32_t size;
};

// A minute of the day whose text is not the hour's text around the minute's.
struct Exception {
    std::uint16_t minute;  // of the day, 0 to 1439
    Text text;
};

// One locale's times: the text of minute m of hour h is before[h], minuteTexts[minutes][m],
// after[h], unless one of its exceptions names that minute.
struct Style {
    Text before[24];
    Text after[24];
    std::uint16_t minutes;
    std::uint16_t firstException;
    std::uint16_t exceptionCount;
};

// A locale name as the program looks it up: a POSIX name without its code set
// ("de_DE", "sr_RS@latin", "C") or an ICU name ("sr_Latn_RS", "zh_Hant_TW"); the root's
// name is empty. With it, ICU's canonical form of the name, in which outdated language
// codes are replaced ("tl_PH" is "fil_PH"): what the application names' collation opens.
struct Name {
    Text name;
    Text canonical;
    std::uint16_t style;
};

extern const char pool[];
extern const Name names[];  // in byte order of the names
extern const std::size_t nameCount;
extern const Style styles[];
extern const Text minuteTexts[][60];
extern const Exception exceptions[];
extern const std::uint16_t rootStyle;

std::string_view textOf(Text text);
// The table's entry for a locale name as it is looked up (see Name); none when the table
// does not list it.
const Name* listedName(std::string_view name);

}  // namespace velto::short_times
