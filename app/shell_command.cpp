#include "app/shell_command.h"

#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell_plain_command.h"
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

void checkLine(std::string_view line) {
    if (line.empty()) throw CommandError("empty line");
    // The parser takes a NUL for the end of its input and would answer for the text before
    // it alone; no JSON text holds a raw NUL, in a string or outside one.
    if (line.find('\0') != std::string_view::npos) throw CommandError("holds a NUL byte");
    if (nesting(line) > maximumNesting)
        throw CommandError("nested deeper than " + std::to_string(maximumNesting) + " levels");
}

// The general parser, whose messages name what is wrong and where.
json parse(std::string_view line) {
    try {
        return json::parse(line);
    } catch (const json::parse_error& error) {
        throw CommandError(std::string("not JSON: ") + error.what());
    } catch (const json::out_of_range& error) {
        // A number beyond the range of a double, in any key.
        throw CommandError(std::string("number out of range: ") + error.what());
    }
}

[[noreturn]] void reject(std::string_view key, std::string_view expected) {
    throw CommandError("\"" + std::string(key) + "\" is not " + std::string(expected));
}

// The value of a key of the command, or null when it is missing or null.
const json* member(const json& command, const char* key) {
    auto found = command.find(key);
    return found == command.end() || found->is_null() ? nullptr : &*found;
}

std::optional<uint64_t> unsignedField(const json& command, const char* key) {
    const json* value = member(command, key);
    if (!value) return std::nullopt;
    if (!value->is_number_unsigned()) reject(key, "an unsigned 64-bit integer");
    return value->get<uint64_t>();
}

std::optional<int64_t> signedField(const json& command, const char* key) {
    const json* value = member(command, key);
    if (!value) return std::nullopt;
    // The parser gives a number with a sign as signed, one without it as unsigned.
    if (value->type() == json::value_t::number_integer) return value->get<int64_t>();
    if (!value->is_number_unsigned() || value->get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()})
        reject(key, "a signed 64-bit integer");
    return value->get<int64_t>();
}

std::optional<bool> booleanField(const json& command, const char* key) {
    const json* value = member(command, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) reject(key, "a Boolean");
    return value->get<bool>();
}

std::optional<std::set<std::string>> textSetField(const json& command, const char* key) {
    const json* value = member(command, key);
    if (!value) return std::nullopt;
    if (!value->is_array()) reject(key, "a list of texts");
    std::set<std::string> texts;
    for (const json& text : *value) {
        if (!text.is_string()) reject(key, "a list of texts");
        texts.insert(text.get<std::string>());
    }
    return texts;
}

std::optional<Window> windowField(const json& command, const char* key) {
    const json* value = member(command, key);
    if (!value) return std::nullopt;
    try {
        return value->get<Window>();
    } catch (const std::exception& error) {
        throw CommandError(std::string("\"") + key + "\" rejected: " + error.what());
    }
}

// The command of a parsed line; where more than one key is wrong, the first of them in
// this order is named.
Command commandOf(const json& tree) {
    if (!tree.is_object()) throw CommandError("not a JSON object");

    const json* verb = member(tree, "action");
    if (!verb) throw CommandError("no \"action\"");
    if (!verb->is_string()) reject("action", "a text");
    auto action = actionNamed(verb->get_ref<const std::string&>());
    if (!action) throw CommandError("unknown action " + verb->dump());

    Command command;
    command.action = *action;
    command.window = windowField(tree, "window");
    command.id = unsignedField(tree, "id");
    command.sequence = signedField(tree, "sequence");
    command.restore = booleanField(tree, "restore");
    command.blocked = booleanField(tree, "blocked");
    command.excluded = textSetField(tree, "excluded");
    command.generation = signedField(tree, "generation");
    return command;
}

}  // namespace

std::optional<Action> actionNamed(std::string_view text) {
    for (const auto& [action, name] : verbs)
        if (name == text) return action;
    return std::nullopt;
}

Command decodeCommand(std::string_view line) {
    // A line the quick reader takes is not empty, holds no NUL (a control character in a
    // text, an unexpected byte outside one) and is nested no deeper than allowed, so the
    // checks of the general path would pass it.
    if (std::optional<Command> command = PlainCommandReader(line).read()) return std::move(*command);
    return decodeCommandWithParser(line);
}

Command decodeCommandWithParser(std::string_view line) {
    checkLine(line);
    return commandOf(parse(line));
}

}  // namespace velto::Shell
