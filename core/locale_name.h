#pragma once

#include <string>
#include <string_view>

namespace velto {

// A POSIX locale name without its code set: "de_DE.UTF-8" gives "de_DE" and
// "sr_RS.UTF-8@latin" gives "sr_RS@latin". ICU ignores the code set, so this is the name
// under which the short time table keeps a locale.
inline std::string withoutCodeSet(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return std::string(name);
    std::string key(name.substr(0, dot));
    const std::size_t at = name.find('@', dot);
    if (at != std::string_view::npos) key += name.substr(at);
    return key;
}

}  // namespace velto
