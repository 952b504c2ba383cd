#include "app/shell_command.h"

#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell_json_reader.h"
#include "core/window_json.h"

namespace velto::Shell {
namespace {

using nlohmann::json;

// The entry of a table of wire names that is spelled exactly as `text`.
template <class Entry, std::size_t size>
std::optional<Entry> named(const std::array<std::pair<Entry, std::string_view>, size>& table, std::string_view text) {
    for (const auto& [entry, wireName] : table)
        if (wireName == text) return entry;
    return std::nullopt;
}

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

// One value of a top-level key as the parser reported it; a list or an object counts
// only as such (its contents are not kept).
struct Value {
    enum class Kind { absent, boolean, signedNumber, unsignedNumber, otherNumber, text, structure } kind = Kind::absent;
    bool flag = false;
    int64_t signedNumber = 0;
    uint64_t unsignedNumber = 0;
    std::string text;
};

// The top-level keys of a command; `window` and `excluded` are read apart.
enum class Key { other, action, window, id, sequence, restore, blocked, excluded, generation };

constexpr std::array<std::pair<Key, std::string_view>, 8> keys{{
    {Key::action, "action"},
    {Key::window, "window"},
    {Key::id, "id"},
    {Key::sequence, "sequence"},
    {Key::restore, "restore"},
    {Key::blocked, "blocked"},
    {Key::excluded, "excluded"},
    {Key::generation, "generation"},
}};

Key keyNamed(std::string_view name) { return named(keys, name).value_or(Key::other); }

// The window object of a plain line, read key by key without a tree. Whatever needs the
// window's own decoder and its messages (a repeated, unknown or null key, a value of
// another type or range, a missing key) makes it give up.
class PlainWindow {
public:
    bool key(std::string_view name) {
        field_ = fieldNamed(name);
        if (field_ == Field::other || seen_[index(field_)]) return false;
        seen_[index(field_)] = true;
        return true;
    }
    bool text(std::string& text) {
        switch (field_) {
        case Field::application:
            application_ = std::move(text);
            return true;
        case Field::title:
            title_ = std::move(text);
            return true;
        case Field::applicationID:
            applicationID_ = std::move(text);
            return true;
        case Field::busName:
            busName_ = std::move(text);
            return true;
        case Field::objectPath:
            objectPath_ = std::move(text);
            return true;
        default:
            return false;
        }
    }
    bool number(int64_t value) {
        if (field_ != Field::processID || value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max())
            return false;
        processID_ = static_cast<int32_t>(value);
        return true;
    }
    bool number(uint64_t value) {
        if (field_ == Field::id) {
            id_ = value;
            return true;
        }
        return value <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) &&
               number(static_cast<int64_t>(value));
    }
    // The window, or nothing when a required key is missing.
    std::optional<Window> finish() {
        if (!seen_[index(Field::id)] || !seen_[index(Field::application)] || !seen_[index(Field::title)])
            return std::nullopt;
        return Window::fromFields(id_, std::move(application_), std::move(title_), processID_,
                                  std::move(applicationID_), std::move(busName_), std::move(objectPath_));
    }

private:
    enum class Field { id, application, title, processID, applicationID, busName, objectPath, other };
    static constexpr std::array<std::pair<Field, std::string_view>, 7> names{{
        {Field::id, "id"},
        {Field::application, "application"},
        {Field::title, "title"},
        {Field::processID, "processID"},
        {Field::applicationID, "applicationID"},
        {Field::busName, "busName"},
        {Field::objectPath, "objectPath"},
    }};
    static std::size_t index(Field field) { return static_cast<std::size_t>(field); }
    static Field fieldNamed(std::string_view name) { return named(names, name).value_or(Field::other); }

    Field field_ = Field::other;
    std::array<bool, names.size()> seen_{};
    uint64_t id_ = 0;
    std::string application_, title_;
    std::optional<int32_t> processID_;
    std::optional<std::string> applicationID_, busName_, objectPath_;
};

// Collects what a command needs from the parser's events, without a tree of the whole
// line: the values of the keys above (the last one wins where a key repeats, as in a
// parsed object), the texts of `excluded`, and the `window` value as a small tree for
// the window's own decoder. Everything else is skipped as it streams by. Refusals wait
// until the whole line has parsed, so that a syntax error anywhere is reported first.
class CommandEvents {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // With plainWindows, a window is read without a tree, and any window that is not
    // plain stops the reading (an event answers false).
    explicit CommandEvents(bool plainWindows = false) : plainWindows_(plainWindows) {}

    bool null() {
        if (inPlainWindow()) return false;
        if (plainWindows_ && depth_ == 1 && key_ == Key::window) return true;  // absent
        if (!toWindow([](Builder& window) { window.null(); })) store([](Value&) {});
        return true;
    }
    bool boolean(bool flag) {
        if (inPlainWindow() || startsPlainWindow()) return false;
        if (!toWindow([&](Builder& window) { window.boolean(flag); }))
            store([&](Value& value) { value.kind = Value::Kind::boolean, value.flag = flag; });
        return true;
    }
    bool number_integer(number_integer_t number) {
        if (inPlainWindow()) return plainWindow_.number(static_cast<int64_t>(number));
        if (startsPlainWindow()) return false;
        if (!toWindow([&](Builder& window) { window.number_integer(number); }))
            store([&](Value& value) { value.kind = Value::Kind::signedNumber, value.signedNumber = number; });
        return true;
    }
    bool number_unsigned(number_unsigned_t number) {
        if (inPlainWindow()) return plainWindow_.number(static_cast<uint64_t>(number));
        if (startsPlainWindow()) return false;
        if (!toWindow([&](Builder& window) { window.number_unsigned(number); }))
            store([&](Value& value) { value.kind = Value::Kind::unsignedNumber, value.unsignedNumber = number; });
        return true;
    }
    bool number_float(number_float_t number, const string_t& text) {
        if (inPlainWindow() || startsPlainWindow()) return false;
        if (!toWindow([&](Builder& window) { window.number_float(number, text); }))
            store([](Value& value) { value.kind = Value::Kind::otherNumber; });
        return true;
    }
    bool string(string_t& text) {
        if (inPlainWindow()) return plainWindow_.text(text);
        if (startsPlainWindow()) return false;
        if (toWindow([&](Builder& window) { window.string(text); })) return true;
        if (depth_ == 2 && key_ == Key::excluded) {
            excluded_.insert(std::move(text));
            return true;
        }
        store([&](Value& value) { value.kind = Value::Kind::text, value.text = std::move(text); });
        return true;
    }
    bool binary(binary_t&) { return true; }  // JSON text has none

    bool start_object(std::size_t size) {
        if (inPlainWindow()) return false;
        if (startsPlainWindow()) {
            plainWindow_ = PlainWindow();
            readingPlainWindow_ = true;
            ++depth_;
            return true;
        }
        if (depth_ == 0) isObject_ = true;
        if (!openInWindow([&](Builder& window) { window.start_object(size); })) structure();
        ++depth_;
        return true;
    }
    bool start_array(std::size_t size) {
        if (inPlainWindow() || startsPlainWindow()) return false;
        if (!openInWindow([&](Builder& window) { window.start_array(size); })) {
            if (depth_ == 1 && key_ == Key::excluded) excludedIsList_ = true;
            structure();
        }
        ++depth_;
        return true;
    }
    bool end_object() {
        if (inPlainWindow()) {
            --depth_;
            readingPlainWindow_ = false;
            window = plainWindow_.finish();
            return window.has_value();
        }
        close([](Builder& window) { window.end_object(); });
        return true;
    }
    bool end_array() {
        close([](Builder& window) { window.end_array(); });
        return true;
    }
    bool key(string_t& name) {
        if (inPlainWindow()) return plainWindow_.key(name);
        if (window_ && depth_ >= 2) return window_->key(name);
        if (depth_ != 1) return true;
        key_ = keyNamed(name);
        // A repeated key replaces what came before it.
        if (key_ == Key::window) {
            windowValue_ = json();
            window.reset();
        } else if (key_ == Key::excluded) {
            excluded_.clear();
            excludedIsList_ = false;
            excludedIsTexts_ = true;
        }
        if (key_ != Key::other) values_[index(key_)] = Value();
        return true;
    }

    // Thrown as the tree parser throws them, so the messages stay the same.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

    bool isObject() const { return isObject_; }
    const Value& value(Key key) const { return values_[index(key)]; }
    // Null when the key was missing or null, or when the window was plain (see window).
    const json& windowValue() const { return windowValue_; }
    std::optional<Window> window;  // a plain window, read without a tree
    bool excludedIsListOfTexts() const { return excludedIsList_ && excludedIsTexts_; }
    std::set<std::string>& excluded() { return excluded_; }

private:
    using Builder = nlohmann::detail::json_sax_dom_parser<json>;

    static std::size_t index(Key key) { return static_cast<std::size_t>(key); }

    bool inPlainWindow() const { return readingPlainWindow_ && depth_ == 2; }
    bool startsPlainWindow() const { return plainWindows_ && depth_ == 1 && key_ == Key::window; }

    // Hands an event that belongs to the value of "window" to its tree. False when it
    // belongs elsewhere.
    template <class Event>
    bool toWindow(Event event) {
        if (depth_ == 1 && key_ == Key::window) {
            Builder builder(windowValue_);  // a builder without a parent sets its root
            event(builder);
            return true;
        }
        if (window_ && depth_ >= 2) {
            event(*window_);
            return true;
        }
        return false;
    }
    // The same for the start of a list or an object, which may begin the window's tree.
    template <class Event>
    bool openInWindow(Event event) {
        if (depth_ == 1 && key_ == Key::window) window_.emplace(windowValue_);
        if (!window_ || depth_ < 1) return false;
        event(*window_);
        return true;
    }
    template <class Event>
    void close(Event event) {
        --depth_;
        if (window_ && depth_ >= 1) {
            event(*window_);
            if (depth_ == 1) window_.reset();
        }
    }

    // A value that is neither a list nor an object, outside the window.
    template <class Store>
    void store(Store set) {
        if (depth_ == 1 && key_ != Key::other)
            set(values_[index(key_)]);
        else if (depth_ == 2 && key_ == Key::excluded)
            excludedIsTexts_ = false;
    }
    void structure() {
        if (depth_ == 1 && key_ != Key::other) values_[index(key_)].kind = Value::Kind::structure;
        if (depth_ == 2 && key_ == Key::excluded) excludedIsTexts_ = false;
    }

    bool plainWindows_;
    bool readingPlainWindow_ = false;
    PlainWindow plainWindow_;
    int depth_ = 0;  // 1 inside the top-level object
    bool isObject_ = false;
    Key key_ = Key::other;  // the top-level key whose value is being read
    std::array<Value, keys.size() + 1> values_;
    json windowValue_;
    std::optional<Builder> window_;  // while inside the window's list or object
    std::set<std::string> excluded_;
    bool excludedIsList_ = false, excludedIsTexts_ = true;
};

std::optional<uint64_t> unsignedField(const Value& value, std::string_view key) {
    if (value.kind == Value::Kind::absent) return std::nullopt;
    if (value.kind != Value::Kind::unsignedNumber) reject(key, "an unsigned 64-bit integer");
    return value.unsignedNumber;
}

std::optional<int64_t> signedField(const Value& value, std::string_view key) {
    if (value.kind == Value::Kind::absent) return std::nullopt;
    if (value.kind == Value::Kind::signedNumber) return value.signedNumber;
    if (value.kind != Value::Kind::unsignedNumber ||
        value.unsignedNumber > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        reject(key, "a signed 64-bit integer");
    return static_cast<int64_t>(value.unsignedNumber);
}

std::optional<bool> booleanField(const Value& value, std::string_view key) {
    if (value.kind == Value::Kind::absent) return std::nullopt;
    if (value.kind != Value::Kind::boolean) reject(key, "a Boolean");
    return value.flag;
}

std::optional<std::set<std::string>> textSetField(CommandEvents& events, std::string_view key) {
    if (events.value(Key::excluded).kind == Value::Kind::absent) return std::nullopt;
    if (!events.excludedIsListOfTexts()) reject(key, "a list of texts");
    return std::move(events.excluded());
}

std::optional<Window> windowField(const json& value, std::string_view key) {
    if (value.is_null()) return std::nullopt;
    try {
        return value.get<Window>();
    } catch (const std::exception& error) {
        throw CommandError(std::string("\"") + std::string(key) + "\" rejected: " + error.what());
    }
}

}  // namespace

std::optional<Action> actionNamed(std::string_view text) { return named(verbs, text); }

namespace {

void checkLine(std::string_view line) {
    if (line.empty()) throw CommandError("empty line");
    // The parser takes a NUL for the end of its input and would answer for the text before
    // it alone; no JSON text holds a raw NUL, in a string or outside one.
    if (line.find('\0') != std::string_view::npos) throw CommandError("holds a NUL byte");
    if (nesting(line) > maximumNesting)
        throw CommandError("nested deeper than " + std::to_string(maximumNesting) + " levels");
}

// The general parser, whose messages name what is wrong and where.
void readWithParser(std::string_view line, CommandEvents& events) {
    try {
        json::sax_parse(line, &events);
    } catch (const json::parse_error& error) {
        throw CommandError(std::string("not JSON: ") + error.what());
    } catch (const json::out_of_range& error) {
        // A number beyond the range of a double, in any key.
        throw CommandError(std::string("number out of range: ") + error.what());
    }
}

Command commandOf(CommandEvents& events) {
    if (!events.isObject()) throw CommandError("not a JSON object");

    const Value& verb = events.value(Key::action);
    if (verb.kind == Value::Kind::absent) throw CommandError("no \"action\"");
    if (verb.kind != Value::Kind::text) reject("action", "a text");
    auto action = actionNamed(verb.text);
    if (!action) throw CommandError("unknown action " + json(verb.text).dump());

    Command command;
    command.action = *action;
    command.window = events.window ? std::move(events.window) : windowField(events.windowValue(), "window");
    command.id = unsignedField(events.value(Key::id), "id");
    command.sequence = signedField(events.value(Key::sequence), "sequence");
    command.restore = booleanField(events.value(Key::restore), "restore");
    command.blocked = booleanField(events.value(Key::blocked), "blocked");
    command.excluded = textSetField(events, "excluded");
    command.generation = signedField(events.value(Key::generation), "generation");
    return command;
}

}  // namespace

Command decodeCommand(std::string_view line) {
    {
        // A line the quick reader takes is not empty, holds no NUL (a control character
        // in a text, an unexpected byte outside one) and is nested no deeper than allowed,
        // so the checks below would pass it.
        CommandEvents events(true);
        if (PlainJsonReader(line, events, maximumNesting).read()) return commandOf(events);
    }
    checkLine(line);
    CommandEvents events;
    readWithParser(line, events);
    return commandOf(events);
}

Command decodeCommandWithParser(std::string_view line) {
    checkLine(line);
    CommandEvents events;
    readWithParser(line, events);
    return commandOf(events);
}

}  // namespace velto::Shell
