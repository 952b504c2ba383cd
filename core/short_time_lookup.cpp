/*
 * Turns pool offsets into text and finds locale names by binary search, which needs the table
 * sorted as string_view compares.
 */
#include <algorithm>

#include "core/short_time_table.h"

namespace velto::short_times {

std::string_view textOf(Text text) { return {pool + text.offset, text.size}; }

const Name* listedName(std::string_view name) {
    const Name* end = names + nameCount;
    const Name* found = std::lower_bound(
        names, end, name, [](const Name& entry, std::string_view key) { return textOf(entry.name) < key; });
    // For an unlisted name the search stops at the next greater one or at the end.
    return found != end && textOf(found->name) == name ? found : nullptr;
}

}  // namespace velto::short_times
