// The choice of mode from the command line, and crash reporting of the chosen kind.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <csignal>

#include "tests/app/shell_session.h"

namespace velto::test {
namespace {

using nlohmann::json;

struct Start {
    const char* name;
    std::string prefix;     // before the program: "exec" or "exec -a NAME"
    std::string arguments;  // after it
    bool shell;
};

void PrintTo(const Start& start, std::ostream* out) { *out << start.name; }

class ModeChoice : public ::testing::TestWithParam<Start> {};

TEST_P(ModeChoice, ShellModeOnlyForAnArgumentThatIsExactlyDashDashShell) {
    ShellSession run(GetParam().arguments, GetParam().prefix);
    run.child().closeInput();
    EXPECT_EQ(run.child().readAll(), "");
    auto status = run.child().wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    std::string errors = run.errors();
    if (GetParam().shell) {
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(errors, "");
    } else {
        // GTK mode, here without any display to run on.
        EXPECT_EQ(WEXITSTATUS(*status), 1);
        EXPECT_EQ(errors, "Velto requires X11 or the Velto GNOME Shell extension on Wayland.\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ModeChoice,
    ::testing::Values(Start{"NoArguments", "exec", "", false}, Start{"Login", "exec", "--login", false},
                      Start{"Capitals", "exec", "--SHELL", false}, Start{"WithValue", "exec", "--shell=1", false},
                      Start{"SingleHyphen", "exec", "-shell", false}, Start{"Alone", "exec", "--shell", true},
                      Start{"AmongOthers", "exec", "--login --shell extra", true},
                      Start{"AsProgramName", "exec -a --shell", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A start with standard descriptors closed: each is there on /dev/null, so no file the
// program opens (the crash-report directory first) takes its number.
struct ClosedStart {
    const char* name;
    std::string arguments;  // the redirections that close descriptors
    std::string afterErrors;
    bool served;  // standard input is open, so lines are sent
};

void PrintTo(const ClosedStart& start, std::ostream* out) { *out << start.name; }

class ClosedDescriptors : public ::testing::TestWithParam<ClosedStart> {};

TEST_P(ClosedDescriptors, AreOpenOnDevNullBeforeAnythingElse) {
    ShellSession shell(GetParam().arguments, "exec", GetParam().afterErrors);
    if (GetParam().served) {
        // The reply goes nowhere; the bad line after it shows that the loop served both.
        shell.child().writeLine(json{{"action", "clear"}}.dump());
        shell.child().writeLine(R"({"action":"jump"})");
    }
    shell.child().closeInput();
    EXPECT_EQ(shell.child().readAll(), "");
    auto status = shell.child().wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << shell.errors();
    std::string expected =
        GetParam().served && GetParam().afterErrors.empty() ? "velto: line 2 rejected: unknown action \"jump\"\n" : "";
    EXPECT_EQ(shell.errors(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(shell.crashDirectory()));
}

INSTANTIATE_TEST_SUITE_P(Starts, ClosedDescriptors,
                         ::testing::Values(ClosedStart{"Input", "--shell <&-", "", false},
                                           ClosedStart{"Output", "--shell >&-", "", true},
                                           ClosedStart{"OutputAndErrors", "--shell >&-", " 2>&-", true},
                                           ClosedStart{"AllThree", "--shell <&- >&-", " 2>&-", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrashReporting, ShellModeReportsAreOfTheGnomeWorkerKind) {
    ShellSession shell;
    shell.send({{"action", "clear"}});  // the loop runs, so crash reporting is installed
    EXPECT_TRUE(std::filesystem::is_directory(shell.crashDirectory()));
    shell.child().signal(SIGABRT);  // a signal the sanitizers leave to the program
    auto status = shell.child().wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(shell.crashDirectory()))
        reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(readFile(reports[0]).find("Session: GNOME Wayland worker\n"), std::string::npos);
}

}  // namespace
}  // namespace velto::test
