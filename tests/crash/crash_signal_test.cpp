// A helper process sets up crash reporting, marks its activities and dies; its report
// is read line by line and its stack resolved against the helper's own binary.

#include "crash/velto_build_info.h"
#include "tests/crash/crash_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <csignal>
#include <ctime>
#include <memory>

namespace velto::test {
namespace {

using ::testing::HasSubstr;

// Output of a command, through the shell.
std::string commandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, got);
    return output;
}

// The GNU build id that binutils read from the program's notes.
std::string buildIDOf(const std::string& program) {
    return textAfter(commandOutput("readelf -n " + program), "Build ID: ");
}

// The function names addr2line gives for offsets into the program.
std::vector<std::string> functionsAt(const std::string& program, const std::vector<std::string>& offsets) {
    std::string command = "addr2line -f -C -e " + program;
    for (const auto& offset : offsets) command += " " + offset;
    auto output = lines(commandOutput(command));
    std::vector<std::string> functions;
    for (size_t i = 0; i < output.size(); i += 2) functions.push_back(output[i]);
    return functions;
}

// The clock of both times in a report: time(), which lags the precise clock by up to a
// tick. Bounds read from any other clock can be a second off.
time_t reportClock() { return time(nullptr); }

// "Started" in Unix seconds; nothing when the line is missing or malformed.
std::optional<time_t> startedOf(const std::string& report) {
    const std::string text = textAfter(report, "\nStarted: ");
    std::tm utc{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (end == nullptr || *end != '\0') return std::nullopt;
    return timegm(&utc);
}

// The crash time in Unix seconds; nothing when the line is missing or malformed.
std::optional<time_t> crashTimeOf(const std::string& report) {
    const std::string text = textAfter(report, "\nCrash time (Unix seconds): ");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return static_cast<time_t>(std::stoll(text));
}

struct Expected {
    pid_t pid;
    time_t notBefore, notAfter;
    std::string session = "X11";
    std::string signal;
    std::string code;                         // a regular expression
    std::optional<std::string> faultAddress;  // a regular expression
    std::string thread = "main";
    std::string buildID;
};

// Checks a report against the layout of a report, line by line, and gives its stack lines.
void checkReport(const std::string& report, const Expected& expected, std::vector<std::string>& stack) {
    EXPECT_TRUE(report.ends_with("\n"));
    EXPECT_THAT(report, ::testing::Not(HasSubstr("\n\n")));
    auto all = lines(report);
    size_t next = 0;
    auto line = [&]() -> std::string { return next < all.size() ? all[next++] : std::string("(missing)"); };

    EXPECT_EQ(line(), "Velto crash report");
    EXPECT_EQ(line(), "Session: " + expected.session);
    EXPECT_THAT(line(), ::testing::MatchesRegex("System: [^ ].* \\(x86_64\\)"));
    EXPECT_EQ(line(), "Process: " + std::to_string(expected.pid));
    EXPECT_THAT(line(), ::testing::MatchesRegex("Started: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
    auto started = startedOf(report);
    ASSERT_TRUE(started.has_value());
    EXPECT_GE(*started, expected.notBefore);
    EXPECT_LE(*started, expected.notAfter);
    if (!build_info::build.empty()) {
        EXPECT_EQ(line(), "Version: " + std::string(build_info::version) + " (" + std::string(build_info::build) + ")");
    }
    EXPECT_EQ(line(), "Build ID: " + expected.buildID);
    EXPECT_THAT(line(), ::testing::StartsWith("Crash time (Unix seconds): "));
    auto crashed = crashTimeOf(report);
    ASSERT_TRUE(crashed.has_value());
    EXPECT_GE(*crashed, *started);
    EXPECT_LE(*crashed, expected.notAfter);
    EXPECT_EQ(line(), "Signal: " + expected.signal);
    EXPECT_THAT(line(), ::testing::MatchesRegex("Signal code: " + expected.code));
    if (expected.faultAddress) {
        EXPECT_THAT(line(), ::testing::MatchesRegex("Fault address: " + *expected.faultAddress));
    }
    EXPECT_EQ(line(), "Faulting thread: " + expected.thread);
    EXPECT_EQ(line(), "Main: history menu");
    EXPECT_EQ(line(), "Visit worker: state restoration");
    EXPECT_EQ(line(), "Faulting stack (image + byte offset, newest first)");
    stack.assign(all.begin() + static_cast<long>(std::min(next, all.size())), all.end());
    EXPECT_GE(stack.size(), 1u);
    EXPECT_LE(stack.size(), 48u);
    for (const auto& entry : stack) EXPECT_THAT(entry, ::testing::MatchesRegex("[^ /]+ \\+ 0x[0-9a-f]+")) << entry;
}

// The offset of a stack line of the helper's own image ("Velto + 0x...").
std::string helperOffset(const std::string& line) {
    return line.starts_with("Velto + ") ? line.substr(8) : "not-in-helper:" + line;
}

struct CrashCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<int> killWith;  // sent by the test instead of a fault of the helper's own
    int signo;
    const char* signal;
    const char* code;                         // a regular expression
    std::optional<std::string> faultAddress;  // the same, or "printed": the address the helper printed
    const char* thread = "main";
    const char* session = "X11";
    // The functions the first two stack lines name, when the signal arises in the helper.
    std::vector<std::string> functions = {};
    std::optional<std::string> firstLine = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const CrashCase& c) { return out << c.name; }

std::vector<std::string> faultingFrames(const char* fault) {
    return {std::string("(anonymous namespace)::") + fault + "()", "(anonymous namespace)::callFault(void (*)())"};
}

class CrashSignal : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashSignal, ReportNamesTheSignalItsSourceAndTheStack) {
    const CrashCase& c = GetParam();
    TemporaryDirectory state;
    time_t before = reportClock();
    HelperRun run = runHelper(c.arguments, state.path(), c.killWith);
    time_t after = reportClock();

    EXPECT_TRUE(run.endedBy(c.signo)) << "status " << run.status << ", output: " << run.output;
    auto reports = entries(reportsUnder(state.path()));
    ASSERT_EQ(reports.size(), 1u) << run.output;

    std::optional<std::string> faultAddress = c.faultAddress;
    if (faultAddress == "printed") {
        faultAddress = textAfter(run.output, "address ");
        ASSERT_THAT(*faultAddress, ::testing::MatchesRegex("0x[0-9a-f]+"));
    }
    Expected expected{
        run.pid, before, after, c.session, c.signal, c.code, faultAddress, c.thread, buildIDOf(VELTO_CRASH_HELPER)};
    ASSERT_EQ(expected.buildID.size(), 40u);
    std::vector<std::string> stack;
    checkReport(readFile(reportsUnder(state.path()) / reports[0]), expected, stack);
    ASSERT_GE(stack.size(), 1u);
    if (c.firstLine) {
        EXPECT_EQ(stack[0], *c.firstLine);
    }
    // A signal that arrives inside the C library may end the chain at once: the library
    // keeps no frame pointers. Where the helper's own code faulted, its frames are there.
    if (!c.functions.empty()) {
        ASSERT_GE(stack.size(), 2u);
        auto names = functionsAt(VELTO_CRASH_HELPER, {helperOffset(stack[0]), helperOffset(stack[1])});
        EXPECT_EQ(names, c.functions) << stack[0] << ", " << stack[1];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CrashSignal,
    ::testing::Values(
        CrashCase{
            "NullWrite", {"null"}, {}, SIGSEGV, "SIGSEGV", "1", "0x0", "main", "X11", faultingFrames("faultNull")},
        CrashCase{"NullWriteInShellMode",
                  {"null", "gnome"},
                  {},
                  SIGSEGV,
                  "SIGSEGV",
                  "1",
                  "0x0",
                  "main",
                  "GNOME Wayland worker"},
        CrashCase{"RaisedAbort", {"abort"}, {}, SIGABRT, "SIGABRT", "-6", {}},
        CrashCase{"AbortThatWasIgnoredBefore", {"ignoredabort"}, {}, SIGABRT, "SIGABRT", "-6", {}},
        CrashCase{"KilledByParent", {"wait"}, SIGSEGV, SIGSEGV, "SIGSEGV", "0", {}},
        CrashCase{"BackgroundThread",
                  {"thread"},
                  {},
                  SIGSEGV,
                  "SIGSEGV",
                  "1",
                  "0x0",
                  "background",
                  "X11",
                  faultingFrames("faultNull")},
        CrashCase{"JumpOutsideEveryImage",
                  {"jump"},
                  {},
                  SIGSEGV,
                  "SIGSEGV",
                  "1",
                  "0x40",
                  "main",
                  "X11",
                  {},
                  "unmapped + 0x40"},
        CrashCase{"FileMappingPastItsEnd",
                  {"bus"},
                  {},
                  SIGBUS,
                  "SIGBUS",
                  "2",
                  "printed",
                  "main",
                  "X11",
                  faultingFrames("faultBus")},
        CrashCase{
            "DivisionByZero", {"divide"}, {}, SIGFPE, "SIGFPE", "1", {}, "main", "X11", faultingFrames("faultDivide")},
        CrashCase{"IllegalInstruction",
                  {"illegal"},
                  {},
                  SIGILL,
                  "SIGILL",
                  "2",
                  {},
                  "main",
                  "X11",
                  faultingFrames("faultIllegal")},
        CrashCase{
            "Breakpoint", {"trap"}, {}, SIGTRAP, "SIGTRAP", "128", {}, "main", "X11", faultingFrames("faultTrap")},
        // The handler runs on a stack of its own, since the thread's is used up. The fault is
        // either beyond the stack's mapping (code 1) or in a thread stack's guard page (2).
        CrashCase{"StackOverflowOnTheMainThread",
                  {"overflow"},
                  {},
                  SIGSEGV,
                  "SIGSEGV",
                  "[12]",
                  "0x[0-9a-f]+",
                  "main",
                  "X11",
                  {"(anonymous namespace)::overflow(int)", "(anonymous namespace)::overflow(int)"}},
        CrashCase{"StackOverflowOnTheVisitWorker",
                  {"workeroverflow"},
                  {},
                  SIGSEGV,
                  "SIGSEGV",
                  "[12]",
                  "0x[0-9a-f]+",
                  "background",
                  "X11",
                  {"(anonymous namespace)::overflow(int)", "(anonymous namespace)::overflow(int)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the helper, which must die by SIGSEGV and leave one report, and gives that report.
std::string onlyReport(std::vector<std::string> arguments, const char* program = VELTO_CRASH_HELPER) {
    TemporaryDirectory state;
    HelperRun run = runHelper(std::move(arguments), state.path(), std::nullopt, program);
    EXPECT_TRUE(run.endedBy(SIGSEGV)) << "status " << run.status;
    auto reports = entries(reportsUnder(state.path()));
    if (reports.size() != 1) {
        ADD_FAILURE() << reports.size() << " reports";
        return {};
    }
    return readFile(reportsUnder(state.path()) / reports[0]);
}

TEST(CrashStack, DeepChainIsCutAfterFortySevenReturnAddresses) {
    auto report = lines(onlyReport({"deep"}));
    auto header = std::find(report.begin(), report.end(), "Faulting stack (image + byte offset, newest first)");
    ASSERT_NE(header, report.end());
    std::vector<std::string> stack(header + 1, report.end());
    ASSERT_EQ(stack.size(), 48u);
    auto names = functionsAt(VELTO_CRASH_HELPER, {helperOffset(stack[0]), helperOffset(stack[1]),
                                                  helperOffset(stack[2]), helperOffset(stack[47])});
    EXPECT_EQ(names, (std::vector<std::string>{
                         "(anonymous namespace)::faultNull()", "(anonymous namespace)::callFault(void (*)())",
                         "(anonymous namespace)::recurse(int)", "(anonymous namespace)::recurse(int)"}));
}

// The handler, with the signal's frame the system puts there first, takes a small part of
// the alternate stack it runs on: the rest is the margin for what a change may add.
TEST(CrashStack, TheHandlerNeedsLittleOfItsAlternateStack) {
    TemporaryDirectory state;
    HelperRun run = runHelper({"stackuse"}, state.path());
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    size_t used = 0, size = 0;
    ASSERT_EQ(std::sscanf(textAfter(run.output, "alternate stack ").c_str(), "%zu of %zu", &used, &size), 2)
        << run.output;
    EXPECT_GT(used, 0u);
    EXPECT_LE(used * 2, size) << "used " << used << " of " << size;
    auto reports = entries(reportsUnder(state.path()));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(readFile(reportsUnder(state.path()) / reports[0]).ends_with("\n"));
}

// Started just after the precise clock began a new second and crashed at once: the
// crash never reads as earlier than the start.
TEST(CrashTime, ACrashRightAfterTheStartIsNotBeforeIt) {
    for (int round = 0; round < 5; ++round) {
        const std::string report = onlyReport({"newsecond"});
        auto started = startedOf(report);
        auto crashed = crashTimeOf(report);
        ASSERT_TRUE(started && crashed) << report;
        EXPECT_LE(*started, *crashed) << "round " << round;
    }
}

TEST(CrashStack, ProgramWithoutBuildIDSaysUnmapped) {
    EXPECT_THAT(onlyReport({"null"}, VELTO_CRASH_HELPER_WITHOUT_BUILD_ID),
                HasSubstr("\nBuild ID: unmapped\nCrash time"));
}

// A value no caller should store still gives a readable line, not a read past the names.
TEST(CrashReport, UnknownActivityIsPrintedAsItsNumber) {
    EXPECT_THAT(onlyReport({"strange"}), HasSubstr("\nMain: history menu\nVisit worker: 42\nFaulting stack"));
}

// Two threads fault at the same moment: the first writes the one report, whole, and the
// other does not end the process before it is done.
TEST(CrashConcurrency, TwoThreadsFaultingAtOnceLeaveOneCompleteReport) {
    for (int round = 0; round < 5; ++round) {
        TemporaryDirectory state;
        time_t before = reportClock();
        HelperRun run = runHelper({"race"}, state.path());
        time_t after = reportClock();
        ASSERT_TRUE(run.endedBy(SIGSEGV)) << run.status;
        auto reports = entries(reportsUnder(state.path()));
        ASSERT_EQ(reports.size(), 1u);
        Expected expected{
            run.pid, before, after, "X11", "SIGSEGV", "1", "0x0", "background", buildIDOf(VELTO_CRASH_HELPER)};
        std::vector<std::string> stack;
        checkReport(readFile(reportsUnder(state.path()) / reports[0]), expected, stack);
        ASSERT_GE(stack.size(), 3u);
        EXPECT_EQ(functionsAt(VELTO_CRASH_HELPER, {helperOffset(stack[2])}),
                  std::vector<std::string>{"(anonymous namespace)::raceFault(void*)"});
    }
}

}  // namespace
}  // namespace velto::test
