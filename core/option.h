#pragma once

#include <array>
#include <string_view>

namespace velto {

// The five user options. Each one's raw value is its name and its preferences key.
enum class Option { times, names, shortcuts, mouse, restore };

// Every option, in the order the settings list them.
inline constexpr std::array<Option, 5> allOptions{Option::times, Option::names, Option::shortcuts, Option::mouse,
                                                  Option::restore};

constexpr std::string_view rawValue(Option option) {
    switch (option) {
    case Option::times:
        return "times";
    case Option::names:
        return "names";
    case Option::shortcuts:
        return "shortcuts";
    case Option::mouse:
        return "mouse";
    case Option::restore:
        return "restore";
    }
    return {};
}

// The option's menu text.
constexpr std::string_view label(Option option) {
    switch (option) {
    case Option::times:
        return "Show visit times";
    case Option::names:
        return "Show app names";
    case Option::shortcuts:
        return "Keyboard shortcuts";
    case Option::mouse:
        return "Mouse side buttons";
    case Option::restore:
        return "Restore window state";
    }
    return {};
}

}  // namespace velto
