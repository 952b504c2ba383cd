#include "app/shell_command.h"

#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/window_json.h"

namespace velto::Shell {
namespace {

using nlohmann::json;

constexpr std::array<std::pair<Action, std::string_view>, 8> verbs{{
    {Action::focus, "focus"},
    {Action::closed, "closed"},
    {Action::back, "back"},
    {Action::forward, "forward"},
    {Action::select, "select"},
    {Action::clear, "clear"},
    {Action::reports, "reports"},
    {Action::tick, "tick"},
}};

// The deepest nesting of objects and arrays in the text, counted outside strings. Stops
// counting once the limit is passed.
int nesting(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest && (deepest = depth) > maximumNesting) break;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

[[noreturn]] void reject(std::string_view key, std::string_view expected) {
    throw CommandError("\"" + std::string(key) + "\" is not " + std::string(expected));
}

// The value under `key`, or null when the key is missing: both mean absent.
const json& field(const json& object, std::string_view key) {
    static const json absent;
    auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

std::optional<uint64_t> unsignedField(const json& object, std::string_view key) {
    const json& value = field(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_number_unsigned()) reject(key, "an unsigned 64-bit integer");
    return value.get<uint64_t>();
}

std::optional<int64_t> signedField(const json& object, std::string_view key) {
    const json& value = field(object, key);
    if (value.is_null()) return std::nullopt;
    bool fits = value.is_number_integer() &&
                (!value.is_number_unsigned() ||
                 value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    if (!fits) reject(key, "a signed 64-bit integer");
    return value.get<int64_t>();
}

std::optional<bool> booleanField(const json& object, std::string_view key) {
    const json& value = field(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_boolean()) reject(key, "a Boolean");
    return value.get<bool>();
}

std::optional<std::set<std::string>> textSetField(const json& object, std::string_view key) {
    const json& value = field(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_array()) reject(key, "a list of texts");
    std::set<std::string> texts;
    for (const json& element : value) {
        if (!element.is_string()) reject(key, "a list of texts");
        texts.insert(element.get<std::string>());
    }
    return texts;
}

std::optional<Window> windowField(const json& object, std::string_view key) {
    const json& value = field(object, key);
    if (value.is_null()) return std::nullopt;
    try {
        return value.get<Window>();
    } catch (const std::exception& error) {
        throw CommandError(std::string("\"") + std::string(key) + "\" rejected: " + error.what());
    }
}

}  // namespace

std::optional<Action> actionNamed(std::string_view text) {
    for (const auto& [verb, wireName] : verbs)
        if (wireName == text) return verb;
    return std::nullopt;
}

Command decodeCommand(std::string_view line) {
    if (line.empty()) throw CommandError("empty line");
    // The parser takes a NUL for the end of its input and would answer for the text before
    // it alone; no JSON text holds a raw NUL, in a string or outside one.
    if (line.find('\0') != std::string_view::npos) throw CommandError("holds a NUL byte");
    if (nesting(line) > maximumNesting)
        throw CommandError("nested deeper than " + std::to_string(maximumNesting) + " levels");
    json object;
    try {
        object = json::parse(line);
    } catch (const json::parse_error& error) {
        throw CommandError(std::string("not JSON: ") + error.what());
    } catch (const json::out_of_range& error) {
        // A number beyond the range of a double, in any key.
        throw CommandError(std::string("number out of range: ") + error.what());
    }
    if (!object.is_object()) throw CommandError("not a JSON object");

    const json& verb = field(object, "action");
    if (verb.is_null()) throw CommandError("no \"action\"");
    if (!verb.is_string()) reject("action", "a text");
    auto action = actionNamed(verb.get_ref<const std::string&>());
    if (!action) throw CommandError("unknown action " + verb.dump());

    Command command;
    command.action = *action;
    command.window = windowField(object, "window");
    command.id = unsignedField(object, "id");
    command.sequence = signedField(object, "sequence");
    command.restore = booleanField(object, "restore");
    command.blocked = booleanField(object, "blocked");
    command.excluded = textSetField(object, "excluded");
    command.generation = signedField(object, "generation");
    return command;
}

}  // namespace velto::Shell
