// Lines that are not commands, and an extension that goes away: the loop skips the line
// with one message, keeps its state, and never dies silently.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <csignal>

#include "tests/app/shell_session.h"

namespace velto::test {
namespace {

using nlohmann::json;

struct BadLine {
    const char* name;
    std::string line;
    const char* reason;  // part of the message on standard error
};

void PrintTo(const BadLine& line, std::ostream* out) { *out << line.name; }

std::string nested(int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

std::vector<BadLine> badLines() {
    std::string window = R"({"id":30,"application":"E","title":"e"})";
    return {
        {"NotJSON", "focus please", "not JSON"},
        {"Truncated", R"({"action":"focus")", "not JSON"},
        {"EmptyLine", "", "empty line"},
        {"BlankLine", "   ", "not JSON"},
        {"InvalidUTF8Outside", "\xff\xfe", "not JSON"},
        {"InvalidUTF8InText",
         "{\"action\":\"focus\",\"window\":{\"id\":30,\"application\":\"E\",\"title\":\"\xc3\x28\"}}", "not JSON"},
        {"TwoObjects", R"({"action":"back"} {"action":"back"})", "not JSON"},
        {"NotAnObject", R"(["back"])", "not a JSON object"},
        {"NoAction", R"({"window":)" + window + "}", "no \"action\""},
        {"NullAction", R"({"action":null})", "no \"action\""},
        {"UnknownVerb", R"({"action":"jump"})", "unknown action \"jump\""},
        {"VerbInCapitals", R"({"action":"Back"})", "unknown action \"Back\""},
        {"VerbNotText", R"({"action":1})", "\"action\" is not a text"},
        {"IdAsText", R"({"action":"closed","id":"20"})", "\"id\""},
        {"IdNegative", R"({"action":"closed","id":-20})", "\"id\""},
        {"IdFraction", R"({"action":"closed","id":20.5})", "\"id\""},
        {"IdTooLarge", R"({"action":"closed","id":18446744073709551616})", "\"id\""},
        {"SequenceTooLarge", R"({"action":"select","sequence":9223372036854775808})", "\"sequence\""},
        {"SequenceAsText", R"({"action":"select","sequence":"1"})", "\"sequence\""},
        {"RestoreAsText", R"({"action":"back","restore":"no"})", "\"restore\""},
        {"BlockedAsNumber", R"({"action":"back","blocked":1})", "\"blocked\""},
        {"ExcludedAsText", R"({"action":"back","excluded":"E"})", "\"excluded\""},
        {"ExcludedWithNumber", R"({"action":"back","excluded":["E",1]})", "\"excluded\""},
        {"GenerationFraction", R"({"action":"back","generation":1.5})", "\"generation\""},
        {"WindowNotObject", R"({"action":"focus","window":"E"})", "\"window\""},
        {"WindowWithoutTitle", R"({"action":"focus","window":{"id":30,"application":"E"}})", "\"window\""},
        {"WindowTitleNull", R"({"action":"focus","window":{"id":30,"application":"E","title":null}})", "\"window\""},
        {"WindowIdAsText", R"({"action":"focus","window":{"id":"30","application":"E","title":"e"}})", "\"window\""},
        {"WindowProcessTooLarge",
         R"({"action":"focus","window":{"id":30,"application":"E","title":"e","processID":2147483648}})", "\"window\""},
        // Numbers beyond the range of a double, in known keys and unknown ones alike.
        {"ExponentTooLargeInUnknownKey", R"({"action":"closed","x":1e400})", "number out of range"},
        {"NegativeExponentTooLarge", R"({"action":"closed","x":-1e309})", "number out of range"},
        {"IdHundredsOfDigits", R"({"action":"closed","id":)" + std::string(400, '9') + "}", "number out of range"},
        {"GenerationTooLarge", R"({"action":"back","generation":1e999})", "number out of range"},
        {"WindowIdTooLarge", R"({"action":"focus","window":{"id":2e308,"application":"E","title":"e"}})",
         "number out of range"},
        {"InArrayOfUnknownKey", R"({"action":"back","x":[1,)" + std::string(320, '1') + "]}", "number out of range"},
        // A NUL outside a string ends the parser's input early; inside one it is a raw
        // control character. Either way the line is not one JSON value.
        {"NulBeforeSecondObject",
         std::string(R"({"action":"closed","generation":78})") + '\0' + R"({"action":"clear"})", "NUL"},
        {"NulAfterObject", std::string(R"({"action":"clear"})") + '\0', "NUL"},
        {"NulInText", std::string(R"({"action":"clear","x":"a)") + '\0' + R"(b"})", "NUL"},
        {"DeepArrays", nested(100000, "[", "]"), "nested deeper"},
        {"DeepObjectsInUnknownKey", R"({"action":"back","x":)" + nested(40, "{\"a\":", "}") + "1}", "nested deeper"},
        {"UnbalancedDeepOpen", std::string(200000, '{'), "nested deeper"},
        {"LongLine", R"({"action":"back","x":")" + std::string(2 << 20, 'x') + "\"}", "longer than"},
    };
}

class ShellBadInput : public ::testing::TestWithParam<BadLine> {};

TEST_P(ShellBadInput, IsSkippedWithOneMessageAndChangesNothing) {
    ShellSession shell;
    shell.send(focusOn(windowJson(10, "A", "a")));
    json before = shell.send(focusOn(windowJson(20, "B", "b")));

    json after = shell.sendWithoutReply(GetParam().line);  // line 3; the probe is line 4
    EXPECT_EQ(stateOf(after), stateOf(before));
    std::string errors = shell.errors();
    EXPECT_EQ(errors.find("line 3 rejected: "), 7u) << errors;
    EXPECT_NE(errors.find(GetParam().reason), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

    // The loop goes on as if the line had never come: a back still navigates.
    EXPECT_EQ(shell.send({{"action", "back"}})["activate"], 10);
    shell.child().closeInput();
    auto status = shell.child().wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, ShellBadInput, ::testing::ValuesIn(badLines()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShellInput, NullAndUnknownKeysAreAbsentAndACarriageReturnIsPartOfTheLineEnd) {
    ShellSession shell;
    json reply = shell.send(json::parse(R"({"action":"focus","window":{"id":5,"application":"A","title":"a",
        "processID":null},"id":null,"sequence":null,"restore":null,"blocked":null,"excluded":null,
        "generation":null,"Action":"tick","extra":{"deep":[1,2,3]}})"));
    EXPECT_EQ(reply["live"], json::array({1}));
    EXPECT_EQ(reply["generation"], 0);
    shell.child().write("{\"action\":\"back\",\"generation\":3}\r\n");
    EXPECT_EQ(shell.reply()["generation"], 3);
    // A last line without a line feed is still served.
    shell.child().write(R"({"action":"clear","generation":4})");
    shell.child().closeInput();
    EXPECT_EQ(shell.reply()["generation"], 4);
    EXPECT_EQ(shell.errors(), "");
}

TEST(ShellOutputGone, EndsTheLoopWithAMessageAndAFailureStatus) {
    std::signal(SIGPIPE, SIG_IGN);  // this test writes into a pipe whose reader may be gone
    // Standard output goes to a reader that exits at once.
    ShellSession shell("--shell", "", " | true; exit ${PIPESTATUS[0]}");
    ChildProcess& child = shell.child();
    bool ended = waitUntil([&] {
        try {
            child.writeLine(focusOn(windowJson(1, "A", "a")).dump());
        } catch (const std::exception&) {
            // velto has gone and closed its input: the wait below says how it ended.
        }
        return !child.running();
    });
    ASSERT_TRUE(ended);
    auto status = child.wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    std::string errors = shell.errors();
    EXPECT_NE(errors.find("standard output failed"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

}  // namespace
}  // namespace velto::test
