// The preferences file as the user or another program may have left it, any bytes at all:
// what reads is an object no deeper than the bound, and its save fits the bound and reads
// back as the same values; what does not read says why.

#include <string>
#include <string_view>
#include <vector>

#include "core/preferences_text.h"
#include "fuzz/fuzz_input.h"

namespace {

using nlohmann::json;
using velto::fuzz::require;
namespace text = velto::preferences_text;

// How deep objects and arrays are nested in `value` (a top-level object counts 1), walked
// without recursion so that the walk itself holds whatever the parser let through.
int depthOf(const json& value) {
    int deepest = 0;
    std::vector<std::pair<const json*, int>> pending = {{&value, 1}};
    while (!pending.empty()) {
        const auto [next, depth] = pending.back();
        pending.pop_back();
        if (!next->is_structured()) continue;
        deepest = std::max(deepest, depth);
        for (const json& inside : *next) pending.emplace_back(&inside, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string failure;
    const std::optional<json> values = text::parse(input, failure);
    if (!values) {
        require(!failure.empty(), "a text that does not read gives no reason");
        return 0;
    }
    require(failure.empty(), "a text that reads gives a reason");
    require(values->is_object(), "a text that reads is not an object");
    require(depthOf(*values) <= text::maximumDepth, "a text that reads is nested deeper than the bound");
    const std::optional<std::string> saved = text::format(*values);
    if (!saved) return 0;
    require(saved->size() <= text::maximumBytes, "a save is larger than the bound");
    std::string again;
    const std::optional<json> reread = text::parse(*saved, again);
    require(reread.has_value(), "a save does not read back");
    require(*reread == *values, "a save reads back as other values");
    return 0;
}
