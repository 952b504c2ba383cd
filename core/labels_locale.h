#pragma once

#include <unicode/locid.h>

namespace velto {

// The user's locale for one category, as the C library would choose it: the first
// non-empty value of LC_ALL, then `category` ("LC_TIME", "LC_COLLATE"), then LANG, in
// POSIX form ("de_DE.UTF-8", "sr_RS@latin"). None set, "C" and "POSIX" give ICU's root
// data (24-hour times, plain alphabetical order).
icu::Locale userLocale(const char* category);

}  // namespace velto
