#pragma once
// The quick reader of the command lines the shell extension sends: one object whose known
// keys hold values of their own type or null, and whose other keys hold any plain value:
// texts without escapes, integers, true, false, null, and lists and objects of them nested
// no deeper than maximumNesting. It takes only a line that is such a command through and
// through, and fills the command as it reads; at the first thing outside that form it
// gives up, valid JSON or not, and leaves the line to the general parser, which reads the
// rest and words every refusal. A key that comes twice, where the last one counts, is left
// to it too.
//
// Commands are read on every line, and the general parser's byte-at-a-time lexer and its
// tree cost more than the loop's own work.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/shell_command.h"
#include "app/shell_json_writer.h"

namespace velto::Shell {

class PlainCommandReader {
public:
    explicit PlainCommandReader(std::string_view line) : text_(line) {}

    // The command, or nothing when the line is not a plain command.
    std::optional<Command> read() {
        Command command;
        if (!readCommand(command)) return std::nullopt;
        return command;
    }

private:
    // A name that a command or its window knows, from a table; `count` when it is none of them.
    template <std::size_t count>
    static std::size_t indexOf(const std::array<std::string_view, count>& names, std::string_view name) {
        std::size_t index = 0;
        while (index < count && names[index] != name) ++index;
        return index;
    }

    // Whether the key at `index` was seen already, and from now on it was.
    template <std::size_t count>
    static bool repeated(std::array<bool, count>& seen, std::size_t index) {
        return index < count && std::exchange(seen[index], true);
    }

    bool readCommand(Command& command) {
        enum Key : std::size_t { action, window, id, sequence, restore, blocked, excluded, generation, keyCount };
        static constexpr std::array<std::string_view, keyCount> keys{"action",  "window",  "id",       "sequence",
                                                                     "restore", "blocked", "excluded", "generation"};
        std::array<bool, keyCount> seen{};
        std::optional<Action> verb;
        skipSpace();
        if (!take('{')) return false;
        if (!members([&](std::string_view name) {
                std::size_t key = indexOf(keys, name);
                if (repeated(seen, key)) return false;
                switch (key) {
                case action: {
                    std::string_view text;
                    if (!readText(text)) return false;
                    verb = actionNamed(text);
                    return verb.has_value();
                }
                case window:
                    return takeNull() || readWindow(command.window);
                case id:
                    return takeNull() || readUnsigned(command.id);
                case sequence:
                    return takeNull() || readSigned(command.sequence);
                case restore:
                    return takeNull() || readBoolean(command.restore);
                case blocked:
                    return takeNull() || readBoolean(command.blocked);
                case excluded:
                    return takeNull() || readTexts(command.excluded);
                case generation:
                    return takeNull() || readSigned(command.generation);
                default:
                    return skipValue(1);
                }
            }))
            return false;
        skipSpace();
        if (at_ != text_.size() || !verb) return false;
        command.action = *verb;
        return true;
    }

    bool readWindow(std::optional<Window>& window) {
        enum Field : std::size_t { id, application, title, processID, applicationID, busName, objectPath, fieldCount };
        static constexpr std::array<std::string_view, fieldCount> fields{
            "id", "application", "title", "processID", "applicationID", "busName", "objectPath"};
        std::array<bool, fieldCount> seen{};
        std::optional<uint64_t> number;
        std::string applicationText, titleText;
        std::optional<int32_t> process;
        std::optional<std::string> applicationIDText, busNameText, objectPathText;
        auto optionalText = [&](std::optional<std::string>& field) {
            std::string_view value;
            if (takeNull()) return true;
            if (!readText(value)) return false;
            field.emplace(value);
            return true;
        };
        auto requiredText = [&](std::string& field) {
            std::string_view value;
            if (!readText(value)) return false;
            field.assign(value);
            return true;
        };
        if (!take('{') || !members([&](std::string_view name) {
                std::size_t field = indexOf(fields, name);
                if (repeated(seen, field)) return false;
                switch (field) {
                case id:
                    return readUnsigned(number);
                case application:
                    return requiredText(applicationText);
                case title:
                    return requiredText(titleText);
                case processID: {
                    std::optional<int64_t> value;
                    if (takeNull()) return true;
                    if (!readSigned(value) || *value < std::numeric_limits<int32_t>::min() ||
                        *value > std::numeric_limits<int32_t>::max())
                        return false;
                    process = static_cast<int32_t>(*value);
                    return true;
                }
                case applicationID:
                    return optionalText(applicationIDText);
                case busName:
                    return optionalText(busNameText);
                case objectPath:
                    return optionalText(objectPathText);
                default:
                    return skipValue(2);
                }
            }))
            return false;
        if (!seen[id] || !seen[application] || !seen[title]) return false;
        window = Window::fromFields(*number, std::move(applicationText), std::move(titleText), process,
                                    std::move(applicationIDText), std::move(busNameText), std::move(objectPathText));
        return true;
    }

    // The members of an object whose `{` was taken, up to and with its `}`: `member` reads
    // the value of each key.
    template <class Member>
    bool members(Member member) {
        skipSpace();
        if (take('}')) return true;
        for (;;) {
            std::string_view name;
            skipSpace();
            if (!readText(name)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            if (!member(name)) return false;
            skipSpace();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

    // A list of texts whose `[` comes next.
    bool readTexts(std::optional<std::set<std::string>>& set) {
        if (!take('[')) return false;
        set.emplace();
        skipSpace();
        if (take(']')) return true;
        for (;;) {
            std::string_view value;
            skipSpace();
            if (!readText(value)) return false;
            set->emplace(value);
            skipSpace();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    // Any plain value, in a list or object at `depth` (the command itself is 1).
    bool skipValue(int depth) {
        if (at('{') || at('[')) {
            if (depth + 1 > maximumNesting) return false;
            if (take('{')) return members([&](std::string_view) { return skipValue(depth + 1); });
            take('[');
            skipSpace();
            if (take(']')) return true;
            for (;;) {
                skipSpace();
                if (!skipValue(depth + 1)) return false;
                skipSpace();
                if (take(']')) return true;
                if (!take(',')) return false;
            }
        }
        std::string_view text;
        std::optional<bool> flag;
        std::optional<int64_t> number;
        std::optional<uint64_t> magnitude;
        return takeNull() || readText(text) || readBoolean(flag) || readSigned(number) || readUnsigned(magnitude);
    }

    // Gives up on a value whose first bytes were taken: nothing of it is taken.
    bool backTo(std::size_t start) {
        at_ = start;
        return false;
    }

    bool at(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++at_;
        return true;
    }
    bool digitAt() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }

    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool takeNull() { return literal("null"); }
    bool readBoolean(std::optional<bool>& field) {
        if (literal("true"))
            field = true;
        else if (literal("false"))
            field = false;
        else
            return false;
        return true;
    }

    // A text without escapes or control characters, its UTF-8 well formed.
    bool readText(std::string_view& value) {
        if (!at('"')) return false;
        std::size_t start = at_ + 1, end = start;
        for (;;) {
            // The bytes that stand for themselves, in one sweep.
            while (end < text_.size() && !json_writer_detail::special[static_cast<unsigned char>(text_[end])]) ++end;
            if (end == text_.size()) return false;
            auto c = static_cast<unsigned char>(text_[end]);
            if (c == '"') {
                value = text_.substr(start, end - start);
                at_ = end + 1;
                return true;
            }
            if (c < 0x80) return false;  // an escape or a control character
            std::size_t length = json_writer_detail::sequenceLength(text_, end);
            if (length == 0) return false;
            end += length;
        }
    }

    // An integer without fraction or exponent whose magnitude fits 64 bits, as the general
    // parser tells them apart: unsigned when it has no sign, signed when it has one (-0
    // included). Nothing is taken when the number is not such an integer.
    bool readInteger(bool& negative, uint64_t& magnitude) {
        std::size_t start = at_;
        negative = take('-');
        if (!digitAt() ||
            (text_[at_] == '0' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9'))
            return backTo(start);
        magnitude = 0;
        constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
        while (digitAt()) {
            auto digit = static_cast<uint64_t>(text_[at_] - '0');
            if (magnitude > (largest - digit) / 10) return backTo(start);
            magnitude = magnitude * 10 + digit;
            ++at_;
        }
        if (at('.') || at('e') || at('E')) return backTo(start);
        return true;
    }
    bool readUnsigned(std::optional<uint64_t>& field) {
        std::size_t start = at_;
        bool negative = false;
        uint64_t magnitude = 0;
        if (!readInteger(negative, magnitude)) return false;
        if (negative) return backTo(start);
        field = magnitude;
        return true;
    }
    bool readSigned(std::optional<int64_t>& field) {
        std::size_t start = at_;
        bool negative = false;
        uint64_t magnitude = 0;
        if (!readInteger(negative, magnitude)) return false;
        constexpr uint64_t lowest = uint64_t{1} << 63;  // the magnitude of the smallest int64_t
        if (magnitude > (negative ? lowest : lowest - 1)) return backTo(start);
        field = !negative             ? static_cast<int64_t>(magnitude)
                : magnitude == lowest ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(magnitude);
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace velto::Shell
