#include "core/preferences_text.h"

namespace velto::preferences_text {

using nlohmann::json;

std::optional<json> parse(std::string_view text, std::string& failure) {
    bool tooDeep = false;
    // The callback sees each object and array as it opens, at the depth of the containers
    // around it; refusing one that would pass the bound keeps it out of the tree.
    const json::parser_callback_t bounded = [&tooDeep](int depth, json::parse_event_t event, json&) {
        const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= maximumDepth) tooDeep = true;
        return !tooDeep;
    };
    json parsed = json::parse(text, bounded, /*allow_exceptions=*/false);
    if (tooDeep) {
        failure = "nested deeper than " + std::to_string(maximumDepth) + " levels";
    } else if (parsed.is_discarded()) {
        failure = "not JSON";
    } else if (!parsed.is_object()) {
        failure = "not a JSON object";
    } else {
        return parsed;
    }
    return std::nullopt;
}

std::optional<std::string> format(const json& values) {
    for (const int indent : {2, -1}) {
        std::string text = values.dump(indent, ' ', false, json::error_handler_t::replace) + "\n";
        if (text.size() <= maximumBytes) return text;
    }
    return std::nullopt;
}

}  // namespace velto::preferences_text
