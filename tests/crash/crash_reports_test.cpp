// The set-up's own rules, in process: where the reports lie, the texts it composes and
// the activity slots.

#include "crash/crash_reports.h"
#include "crash/crash_reports_text.h"
#include "tests/crash/crash_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <set>

namespace velto::test {
namespace {

// Checks the rules of crash report set-up within the test process, without installing the handler.
// The location tests change HOME and XDG_STATE_HOME and compare the directory that results,
// including the fallbacks for unusable values. The others cover the session texts, the making and
// recognising of report names, the header composed from given facts, and the activity slots, which
// hand back their previous value on each store. Expected paths are written with a placeholder for
// the home directory, which the parameterised test fills in before comparing.
struct StateHomeCase {
    const char* name;
    std::optional<std::string> value;
    std::string expected;  // "HOME" stands for the home directory
};

// Lets a failing case be printed by its name.
std::ostream& operator<<(std::ostream& out, const StateHomeCase& c) { return out << c.name; }

class ReportDirectoryLocation : public ::testing::TestWithParam<StateHomeCase> {};

TEST_P(ReportDirectoryLocation, FollowsAnAbsoluteStateHomeElseTheDefault) {
    const StateHomeCase& c = GetParam();
    ScopedEnvironment home("HOME", "/home/tester");
    // A case without a value differs from one with an empty string; both must lead to the default
    // location.
    ScopedEnvironment state("XDG_STATE_HOME", c.value);
    std::string expected = c.expected;
    // Replaces only the leading four characters, so "HOME/st/velto/crashes" becomes
    // "/home/tester/st/velto/crashes". Absolute expectations such as "/var/state/velto/crashes"
    // pass through unchanged.
    if (expected.starts_with("HOME")) expected.replace(0, 4, "/home/tester");
    EXPECT_EQ(CrashReports::directory(), fs::path(expected));
}

// Root's home directory is taken from the password database because it can differ between systems.
// The result is a string of its own, since a later lookup may overwrite the entry that getpwnam
// returns.
std::string rootHome() {
    const passwd* root = getpwnam("root");
    return root ? root->pw_dir : "/root";
}

// A lone tilde names the home directory itself as the state home, so ".local/state" does not
// appear in that result. A tilde with an unknown user cannot be resolved and is treated like a
// relative path: the default applies.
INSTANTIATE_TEST_SUITE_P(
    Values, ReportDirectoryLocation,
    ::testing::Values(StateHomeCase{"Unset", std::nullopt, "HOME/.local/state/velto/crashes"},
                      StateHomeCase{"Empty", "", "HOME/.local/state/velto/crashes"},
                      StateHomeCase{"Relative", "state/here", "HOME/.local/state/velto/crashes"},
                      StateHomeCase{"Absolute", "/var/state", "/var/state/velto/crashes"},
                      StateHomeCase{"AbsoluteWithSlash", "/var/state/", "/var/state/velto/crashes"},
                      StateHomeCase{"Tilde", "~", "HOME/velto/crashes"},
                      StateHomeCase{"TildeSlash", "~/st", "HOME/st/velto/crashes"},
                      StateHomeCase{"TildeUser", "~root/st", rootHome() + "/st/velto/crashes"},
                      StateHomeCase{"TildeUnknownUser", "~no-such-velto-user/st", "HOME/.local/state/velto/crashes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A relative or empty HOME is passed over for the password entry's home directory.
TEST(ReportDirectoryLocation, HomeThatIsNotAbsoluteGivesWayToThePasswordEntry) {
    // Looks up the effective user. The test stops here if that user has no password entry, because
    // the expected path is built from it.
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    // With no state home set, the default is used, and that is the path that depends on HOME.
    ScopedEnvironment state("XDG_STATE_HOME", std::nullopt);
    for (const char* home : {"home/tester", ""}) {
        ScopedEnvironment variable("HOME", home);
        EXPECT_EQ(CrashReports::directory(), fs::path(user->pw_dir) / ".local/state/velto/crashes") << home;
    }
}

TEST(ReportDirectoryLocation, CreatesNothing) {
    TemporaryDirectory state;
    ScopedEnvironment variable("XDG_STATE_HOME", state.path().string());
    EXPECT_EQ(CrashReports::directory(), reportsUnder(state.path()));
    // Asking for the directory must not create it, nor any parent of it below the state home.
    EXPECT_TRUE(entries(state.path()).empty());
}

// The two conversions are inverses for both modes. Matching is exact, so "x11" in lower case
// yields no mode rather than a near match.
TEST(CrashReportsMode, TextsAndBack) {
    EXPECT_EQ(CrashReports::text(CrashReports::Mode::x11), "X11");
    EXPECT_EQ(CrashReports::text(CrashReports::Mode::gnome), "GNOME Wayland worker");
    EXPECT_EQ(CrashReports::mode("X11"), CrashReports::Mode::x11);
    EXPECT_EQ(CrashReports::mode("GNOME Wayland worker"), CrashReports::Mode::gnome);
    EXPECT_EQ(CrashReports::mode("x11"), std::nullopt);
    EXPECT_EQ(CrashReports::mode(""), std::nullopt);
}

// The pattern fixes the version digit to 4 and the variant digit to 8, 9, A or B, which marks a
// random UUID. Each fresh name must also pass the recogniser, or the code would not know its own
// reports.
TEST(ReportNames, FreshNamesAreUpperCaseRandomUUIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string name = crash_text::newReportName();
        EXPECT_THAT(name, ::testing::MatchesRegex(
                              "Velto-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.log"));
        EXPECT_TRUE(crash_text::isReportName(name));
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 50u);
}

// The recogniser is wider than the generator: it takes lower-case digits and any version, such as
// the 6 that opens the third group of the second name. What counts is the prefix, the suffix and
// the 8-4-4-4-12 grouping of hex digits.
TEST(ReportNames, OnlyTheStandardUUIDFormCounts) {
    for (const char* name :
         {"Velto-00000000-0000-0000-0000-000000000000.log", "Velto-0A1b2C3d-4E5f-6789-AbCd-eF0123456789.log"}) {
        EXPECT_TRUE(crash_text::isReportName(name)) << name;
    }
    // The name with the moved hyphen has the right total length, so checking the length alone
    // would let it through.
    for (const char* name :
         {"Velto-00000000-0000-0000-0000-00000000000.log",    // short
          "Velto-00000000-0000-0000-0000-0000000000000.log",  // long
          "Velto-000000000-000-0000-0000-000000000000.log",   // hyphen moved
          "Velto-00000000-0000-0000-0000-00000000000g.log",   // not hex
          "Velto-{0000000-0000-0000-0000-000000000000.log", "Velto-00000000-0000-0000-0000-000000000000.txt",
          "velto-00000000-0000-0000-0000-000000000000.log", "Velto-00000000-0000-0000-0000-000000000000.log.bak",
          "XVelto-00000000-0000-0000-0000-000000000000.log", "Velto-.log", ""}) {
        EXPECT_FALSE(crash_text::isReportName(name)) << name;
    }
}

TEST(ReportHeader, FiveLinesOrSixWithTheVersion) {
    // The facts are given by position, with version and build last and both empty. The "(x86_64)"
    // in the expected text is added by the header function, not taken from the facts.
    crash_text::HeaderFacts facts{"X11", "Debian 12, Linux 6.1", 4242, "2025-01-31T09:15:00Z", "", ""};
    const std::string five =
        "Velto crash report\nSession: X11\nSystem: Debian 12, Linux 6.1 (x86_64)\nProcess: 4242\n"
        "Started: 2025-01-31T09:15:00Z\n";
    EXPECT_EQ(crash_text::reportHeader(facts), five);
    facts.version = "0.1.0";
    EXPECT_EQ(crash_text::reportHeader(facts), five) << "a version without a build";
    // Version and build are printed together or not at all, so each is tried here without the
    // other. The build stays "abc" for the final check, where both are set.
    facts.version = "", facts.build = "abc";
    EXPECT_EQ(crash_text::reportHeader(facts), five) << "a build without a version";
    facts.version = "0.1.0";
    EXPECT_EQ(crash_text::reportHeader(facts), five + "Version: 0.1.0 (abc)\n");
}

// 1738314900 is midnight of that day, 1738281600, plus 33300 seconds, which is 9 hours and 15
// minutes. The machine's time zone must not shift it.
TEST(ReportHeader, StartTimeIsUTC) {
    EXPECT_EQ(crash_text::internetTime(1738314900), "2025-01-31T09:15:00Z");
    EXPECT_EQ(crash_text::internetTime(0), "1970-01-01T00:00:00Z");
}

TEST(ReportHeader, SystemIsOneLineWithTheKernelRelease) {
    std::string system = crash_text::systemDescription();
    struct utsname names {};
    uname(&names);
    EXPECT_THAT(system, ::testing::EndsWith(std::string("Linux ") + names.release));
    // The text becomes a single header line, so a line break inside it would push every later line
    // out of place.
    EXPECT_EQ(system.find('\n'), std::string::npos);
}

// Each call stores a value and returns the one it replaces. The main slot goes from navigation to
// history menu and back to navigation, and the store to the worker slot in between must not show
// in it. The values found at the start are unknown, so they are not checked, only kept and put
// back at the end for whatever runs next in this process.
TEST(ActivitySlots, EachSlotReturnsWhatItHeldBefore) {
    VeltoActivity outer = CrashReports::activity(VeltoActivity::navigation, false);
    EXPECT_EQ(CrashReports::activity(VeltoActivity::historyMenu, false), VeltoActivity::navigation);
    VeltoActivity worker = velto_crash_activity(true, VeltoActivity::tabTracking);
    EXPECT_EQ(CrashReports::activity(VeltoActivity::navigation, false), VeltoActivity::historyMenu)
        << "the worker slot is a slot of its own";
    EXPECT_EQ(CrashReports::activity(outer, false), VeltoActivity::navigation);
    EXPECT_EQ(velto_crash_activity(true, worker), VeltoActivity::tabTracking);
}

}  // namespace
}  // namespace velto::test
