#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"

namespace velto::preferences_text {

// The largest preferences file that is read or written: far above any real one, whose
// few switches and excluded applications take a few kilobytes.
inline constexpr std::size_t maximumBytes = defaultReadLimit;
// The deepest nesting of objects and arrays a preferences file may hold. The store needs
// two levels (the excluded applications); the rest leaves room for values it keeps as
// stored. Every later walk of the values (copy, comparison, save) recurses this deep only.
inline constexpr int maximumDepth = 32;

// The JSON object that `text` holds; none when it holds anything else, with `failure`
// saying why (not JSON, not an object, nested deeper than maximumDepth). The depth is
// checked while parsing, so no deeper tree is ever built.
std::optional<nlohmann::json> parse(std::string_view text, std::string& failure);

// The text a save writes for `values`: indented for a person to read, or on one line when
// the indented text would be larger than maximumBytes; none when that is too. Texts that
// are not valid UTF-8 (a window class in another encoding) get replacement characters.
std::optional<std::string> format(const nlohmann::json& values);

}  // namespace velto::preferences_text
