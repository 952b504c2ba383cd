#pragma once
// The shell extension's commands: one JSON object per input line.

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/window.h"

namespace velto::Shell {

enum class Action { focus, closed, back, forward, select, clear, reports, tick };

// The verb of a wire name (exact spelling, case included).
std::optional<Action> actionNamed(std::string_view text);

struct Command {
    Action action = Action::focus;
    std::optional<Window> window;                   // focus: the focused window; absent: none
    std::optional<uint64_t> id;                     // closed, tick: a window id
    std::optional<int64_t> sequence;                // select: a visit sequence
    std::optional<bool> restore;                    // absent: unchanged
    std::optional<bool> blocked;                    // absent: false
    std::optional<std::set<std::string>> excluded;  // absent: unchanged
    std::optional<int64_t> generation;              // absent: 0
};

// Why a line is not a command; what() is a short reason for the log line.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Objects and arrays nested deeper than this are refused before the JSON parser sees them,
// which keeps the parser's recursion bounded whatever the peer sends.
inline constexpr int maximumNesting = 32;

// Decodes one line (without its line feed). Missing keys and null values are absent,
// unknown keys are ignored; anything else that does not fit throws CommandError.
// A plain command (no escapes, no fractions, no key twice) is read by a quick reader of
// its own (app/shell_plain_command.h); any other line, every refused one among them, goes
// to the general JSON parser and is read from its tree.
Command decodeCommand(std::string_view line);

// The same with the general parser alone, for tests and fuzzing that hold the quick
// reader to it.
Command decodeCommandWithParser(std::string_view line);

}  // namespace velto::Shell
