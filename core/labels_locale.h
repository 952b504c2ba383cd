#pragma once

#include <string>

namespace velto {

// The user's locale for one category, as the C library would choose it: the first
// non-empty value of LC_ALL, then `category` ("LC_TIME", "LC_COLLATE"), then LANG, as it
// stands there ("de_DE.UTF-8", "sr_RS@latin", "C"); empty when none is set.
std::string userLocale(const char* category);

}  // namespace velto
