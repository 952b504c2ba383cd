// Plain command lines are read by a quick reader and everything else by the general JSON
// parser. Whichever reads a line, the command or the refusal must be the one the general
// parser alone gives: the same fields, the same message.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_command.h"
#include "core/window_json.h"

namespace velto::Shell {
namespace {

// Keeps a missing field apart from one that holds a zero or false: a line with `"generation":0`
// gives `generation=0`, one without the key gives `generation=absent`. Without the word, a reader
// that filled in a default would look the same as one that left the field unset.
template <class T>
void show(std::ostream& out, const char* name, const std::optional<T>& value) {
    out << name << '=';
    if (value)
        out << *value;
    else
        out << "absent";
    out << ' ';
}

// Every field of the command, or the refusal's message.
template <class Decoder>
std::string outcome(const std::string& line, Decoder decode) {
    std::ostringstream out;
    try {
        // Decoding comes before anything is written to `out`, so a refused line gives only
        // `refused: ` and the message, never half a command in front of it.
        Command command = decode(line);
        out << "action=" << static_cast<int>(command.action) << ' ';
        // The window is compared as its JSON text, so a difference in any field which that
        // conversion writes shows up in the outcome.
        if (command.window)
            out << "window=" << nlohmann::json(*command.window).dump() << ' ';
        else
            out << "window=absent ";
        show(out, "id", command.id);
        show(out, "sequence", command.sequence);
        show(out, "restore", command.restore);
        show(out, "blocked", command.blocked);
        show(out, "generation", command.generation);
        // An absent list writes nothing, while an empty one still writes `excluded=`, so the two
        // stay distinct.
        if (command.excluded) {
            out << "excluded=";
            // Dumping each text as JSON quotes and escapes it, so a comma inside a text cannot
            // pass for the separator: one text `a,b` gives `"a,b",` and two texts give `"a","b",`.
            // The dump throws on invalid UTF-8, and the handler below does not take that
            // exception, so a reader that let such bytes through fails the test.
            for (const std::string& text : *command.excluded) out << nlohmann::json(text).dump() << ',';
        }
    } catch (const CommandError& error) {
        out << "refused: " << error.what();
    }
    return out.str();
}

// A failed assertion leaves only this function, so the loops that call it go on and report every
// line on which the two readers differ.
void expectSame(const std::string& line) {
    ASSERT_EQ(outcome(line, decodeCommand), outcome(line, decodeCommandWithParser)) << line;
}

// No line carries an expected outcome, since the general parser supplies it; a new line needs only
// to be added here, and both tests pick it up. Many entries sit in pairs around a limit, such as
// the id 18446744073709551615, the largest 64-bit unsigned value, and the number after it. Entries
// with raw bytes such as `\xc3\x28` need ordinary literals, because a raw literal would keep the
// backslashes as text.
const std::vector<std::string> lines = {
    R"({"action":"focus","window":{"id":1038,"application":"App38","title":"Document 38","processID":0},"generation":0})",
    R"({"action":"focus","window":{"id":5,"application":"A","title":"caf\u00e9","busName":":1.2","objectPath":"/a","applicationID":"org.a"}})",
    "{\"action\":\"focus\",\"window\":{\"id\":5,\"application\":\"A\",\"title\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}}",
    "{\"action\":\"focus\",\"window\":{\"id\":5,\"application\":\"A\",\"title\":\"\xc3\x28\"}}",
    "{\"action\":\"focus\",\"window\":{\"id\":5,\"application\":\"A\",\"title\":\"tab\there\"}}",
    "\xef\xbb\xbf{\"action\":\"back\"}",
    R"( { "action" : "select" , "sequence" : -9223372036854775808 , "generation" : -0 } )",
    "{\"action\":\"select\",\"sequence\":1}\t\r\n ",
    R"({"action":"select","sequence":-9223372036854775809})",
    R"({"action":"closed","id":18446744073709551615})",
    R"({"action":"closed","id":18446744073709551616})",
    R"({"action":"closed","id":01})",
    R"({"action":"closed","id":-0})",
    R"({"action":"closed","id":1.0})",
    R"({"action":"closed","id":1e2})",
    R"({"action":"closed","id":-})",
    R"({"action":"back","restore":true,"blocked":false,"excluded":["b","a","a"]})",
    R"({"action":"back","excluded":[]})",
    R"({"action":"back","excluded":["a",["b"]]})",
    R"({"action":"back","excluded":{"a":"b"}})",
    R"({"action":"back","excluded":null})",
    R"({"action":"back","excluded":"a"})",
    R"({"action":1,"action":"tick","id":3})",
    R"({"action":"tick","action":"Tick"})",
    R"({"window":{"id":1,"application":"A","title":"a"},"window":null,"action":"focus"})",
    R"({"window":null,"window":{"id":1,"application":"A","title":"a","title":"b"},"action":"focus"})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":"a","extra":{"deep":[1,{"x":null}]}}})",
    R"({"action":"focus","window":[1,2]})",
    R"({"action":"focus","window":"w"})",
    R"({"action":"focus","window":{"id":1,"application":"A"}})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":"a","processID":-2147483649}})",
    R"({"action":"focus","window":{"id":-0,"application":"A","title":"a"}})",
    R"({"action":"focus","window":{"id":1.0,"application":"A","title":"a"}})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":"a","processID":2147483647}})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":"a","processID":-2147483648}})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":"a","processID":2147483648}})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":"a","busName":null}})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":null}})",
    R"({"action":"focus","window":{"id":1,"application":7,"title":"a"}})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":"a","objectPath":["/"]}})",
    R"({"action":"focus","window":{"title":"a","application":"A","id":1,"Id":2}})",
    R"({"action":"focus","window":{}})",
    R"({"action":"focus","window":{"id":1,"application":"A","title":"a"},"window":{"id":2,"application":"B","title":"b"}})",
    R"({"action":"back","x":[true,false,null,{},[],"",0]})",
    R"({"action":"back","generation":true})",
    R"({"action":"back"} {"action":"back"})",
    R"({"action":"back",})",
    R"({"action":"back"},)",
    R"({"action" "back"})",
    R"({"action":"back")",
    R"({"action":tru})",
    R"({"action":"back","x":truex})",
    R"({"action":"back","x":nul})",
    R"(["back"])",
    R"("back")",
    "12",
    "   ",
    R"({})",
    R"({"action":null})",
    R"({"action":"jump\"y"})",
};

// A plain line in an unknown key nested `depth` levels deep, the command itself included.
std::string nestedLine(int depth) {
    std::string line = R"({"action":"back","x":)";
    // The command's own braces are level one, so the loop adds `depth - 1` levels, arrays at odd
    // `i` and objects at even. Depth 3 gives `{"action":"back","x":[{"a":0}]}`.
    for (int i = 1; i < depth; ++i) line += i % 2 ? "[" : R"({"a":)";
    line += "0";
    // Closes from the innermost level outwards, with the same odd and even choice as the opening
    // loop; counting upwards would mismatch the brackets.
    for (int i = depth - 1; i >= 1; --i) line += i % 2 ? "]" : "}";
    return line + "}";
}

TEST(ShellCommandReader, AgreesWithTheGeneralParserOnATableOfLines) {
    for (const std::string& line : lines) expectSame(line);
    // Agreement alone would not show where the limit lies, so these two checks fix it:
    // `maximumNesting` levels are accepted and one more is refused.
    EXPECT_EQ(outcome(nestedLine(maximumNesting), decodeCommand).find("refused"), std::string::npos);
    EXPECT_NE(outcome(nestedLine(maximumNesting + 1), decodeCommand).find("nested deeper"), std::string::npos);
    for (int depth : {maximumNesting, maximumNesting + 1}) expectSame(nestedLine(depth));
}

// Lines of the table cut short, with a byte changed, dropped or doubled: mostly not JSON,
// some plain, some in need of the general parser.
TEST(ShellCommandReader, AgreesWithTheGeneralParserOnDamagedLines) {
    // Brace initialisation adds no terminating NUL, so `sizeof` below is exactly the number of
    // choices.
    const char replacements[] = {'"', '\\', '{', '}', '[', ']',    ',',    ':',    '0',    '-',   '.',
                                 'e', ' ',  'a', 't', 'n', '\x01', '\x7f', '\x80', '\xc3', '\xff'};
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    // Changing the table shifts the damage done to the lines after the change.
    std::mt19937 random(3);
    for (const std::string& line : lines) {
        // Runs from the empty line to the whole one, both included, and may cut through an escape
        // or a multi-byte character.
        for (std::size_t cut = 0; cut <= line.size(); ++cut) expectSame(line.substr(0, cut));
        for (int round = 0; round < 300; ++round) {
            std::string damaged = line;
            // Must come before the remainder below, which would divide by zero for an empty line.
            if (damaged.empty()) break;
            std::size_t at = random() % damaged.size();
            switch (random() % 3) {
            case 0:
                damaged[at] = replacements[random() % sizeof replacements];
                break;
            case 1:
                damaged.erase(at, 1);
                break;
            default:
                // Doubles the byte in place: `abc` with `at` 1 becomes `abbc`.
                damaged.insert(at, 1, damaged[at]);
                break;
            }
            if (damaged.empty() || damaged.find('\0') != std::string::npos) continue;
            expectSame(damaged);
        }
    }
}

}  // namespace
}  // namespace velto::Shell
