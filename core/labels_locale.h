#pragma once

#include <string>

namespace velto {

// The user's locale for one category, as the C library would choose it: the first
// non-empty value of LC_ALL, then `category` ("LC_TIME", "LC_COLLATE"), then LANG, in
// POSIX form ("de_DE.UTF-8", "sr_RS@latin"); empty when none is set. Empty, "C" and
// "POSIX" stand for ICU's root data (24-hour times, plain alphabetical order).
std::string userLocale(const char* category);

}  // namespace velto
