#include "core/labels.h"

#include <future>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/labels_locale.h"
#include "core/labels_time.h"
#include "tests/core/temporary_home.h"

namespace velto {
namespace {

using namespace std::chrono;
using test::ScopedEnvironment;

TEST(LabelsTest, TextsByteForByte) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {Labels::title, "Velto"},
        {Labels::back, "Back"},
        {Labels::forward, "Forward"},
        {Labels::pause, "Pause Tracking"},
        {Labels::resume, "Resume Tracking"},
        {Labels::paused, "Tracking paused"},
        {Labels::excluded, "Excluded Apps"},
        {Labels::excludeHint, "Check an app to remove its history and skip it."},
        {Labels::noApps, "Switch apps to add them to this list."},
        {Labels::previousPage, "\xE2\x80\xB9 Previous"},
        {Labels::nextPage, "Next \xE2\x80\xBA"},
        {Labels::loginFailure, "Couldn\xE2\x80\x99t change launch at login. Check your system settings."},
        {Labels::reports, "Show Crash Reports"},
        {Labels::clear, "Clear History"},
        {Labels::quit, "Quit Velto"},
        {Labels::waiting, "Switch windows to start your history."},
        {Labels::unavailable, "Couldn\xE2\x80\x99t focus that window."},
        {Labels::shortcutConflict, "Shortcuts unavailable. Another app may be using them."},
        {Labels::mouseConflict, "Mouse side buttons unavailable. Another app may be using them."},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(text, expected);
}

TEST(LabelsTest, ExclusionButton) {
    EXPECT_EQ(Labels::exclusion(AppIdentity("org.files", "Files"), false), "Exclude Files");
    EXPECT_EQ(Labels::exclusion(AppIdentity("org.files", "Files"), true), "Include Files");
    EXPECT_EQ(Labels::exclusion(AppIdentity("", ""), false), "Exclude ");
    EXPECT_EQ(Labels::exclusion(AppIdentity("", ""), true), "Include ");
}

TEST(LabelsTest, UserLocaleFollowsTheCLibrarysOrder) {
    struct Case {
        std::optional<std::string> all, time, lang;
        const char* expected;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8"},
        {"", "fr_FR.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8"},
        {std::nullopt, "", "en_GB.UTF-8", "en_GB.UTF-8"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {"C", "fr_FR.UTF-8", std::nullopt, "C"},
        {std::nullopt, "sr_RS@latin", std::nullopt, "sr_RS@latin"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment all("LC_ALL", c.all), time("LC_TIME", c.time), lang("LANG", c.lang);
        EXPECT_EQ(userLocale("LC_TIME"), c.expected);
    }
}

// 2023-11-14 15:07:30 UTC, and the same time of day on another day.
const TimePoint afternoon = sys_days{2023y / 11 / 14} + 15h + 7min + 30s;
const TimePoint earlier = sys_days{2001y / 2 / 3} + 15h + 7min;

std::string format(const char* locale, TimePoint time, const char* zone = "UTC") {
    const TimeFormatter formatter(icu::Locale::createCanonical(locale),
                                  std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(zone)));
    return formatter.format(time);
}

TEST(LabelsTest, TimesInTheLocalesShortStyleWithoutADate) {
    // ICU puts a narrow no-break space (U+202F) before the day period in English.
    const std::string english = "3:07\u202FPM";
    EXPECT_EQ(format("en_US.UTF-8", afternoon), english);
    EXPECT_EQ(format("en_US.UTF-8", earlier), english);
    EXPECT_EQ(format("de_DE.UTF-8", afternoon), "15:07");
    EXPECT_EQ(format("de_DE.UTF-8", earlier), "15:07");
    EXPECT_EQ(format("C", afternoon), "15:07");
    EXPECT_EQ(format("de_DE.UTF-8", afternoon, "Europe/Berlin"), "16:07");
    EXPECT_EQ(format("de_DE.UTF-8", sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms), "23:59")
        << "a moment before 1970 stays in its minute";
}

// One formatter keeps the texts of the minutes it formatted; it must answer every time
// as a fresh formatter does, also where the local minute is not the UTC minute (offsets
// of seconds in old local mean times) and across changes of the zone's offset.
TEST(LabelsTest, KeptTextsAnswerAsAFreshFormatterDoes) {
    struct Case {
        const char* what;
        const char* zone;
        TimePoint from;
    };
    const Case cases[] = {
        {"an ordinary afternoon", "Europe/Berlin", afternoon - 3min},
        {"into summer time", "Europe/Berlin", sys_days{2024y / 3 / 31} + 59min},
        {"back to winter time", "Europe/Berlin", sys_days{2024y / 10 / 27} + 59min},
        {"a half-hour zone changing its offset", "Australia/Lord_Howe", sys_days{2024y / 4 / 6} + 14h + 59min},
        {"an offset of 44 min 30 s", "Africa/Monrovia", sys_days{1960y / 6 / 1} + 12h},
        {"the end of that offset", "Africa/Monrovia", sys_days{1972y / 1 / 7} + 42min},
        {"before 1970", "UTC", sys_days{1969y / 12 / 31} + 23h + 58min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TimeFormatter kept(icu::Locale("de_DE"),
                                 std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(c.zone)));
        std::set<std::string> seen;
        // Forward in steps of 7 s over four minutes, then the same times backwards.
        std::vector<TimePoint> times;
        for (int step = 0; step <= 4 * 60 / 7; ++step) times.push_back(c.from + step * 7s);
        times.insert(times.end(), times.rbegin(), times.rend());
        for (TimePoint time : times) {
            std::string text = kept.format(time);
            seen.insert(text);
            ASSERT_EQ(text, format("de_DE", time, c.zone)) << (time - c.from).count();
        }
        EXPECT_GE(seen.size(), 4u);
    }
}

TEST(LabelsTest, TimeUsesOneFormatterForTheUsersLocaleAndZone) {
    // This must be the first use of Labels::time in the process. ICU settles the process's
    // time zone at its first use, so the expected text comes from that zone too.
    ScopedEnvironment all("LC_ALL", std::nullopt), time("LC_TIME", "de_DE.UTF-8"), zone("TZ", "UTC");
    const std::string expected = TimeFormatter(icu::Locale("de_DE")).format(afternoon);
    EXPECT_EQ(expected.size(), 5u) << expected;
    std::vector<std::future<std::string>> firstCalls;
    for (int i = 0; i < 4; ++i) {
        firstCalls.push_back(std::async(std::launch::async, [] { return Labels::time(afternoon); }));
    }
    for (auto& call : firstCalls) EXPECT_EQ(call.get(), expected);
    ScopedEnvironment later("LC_TIME", "en_US.UTF-8");
    EXPECT_EQ(Labels::time(afternoon), expected) << "made once, at the first call";
}

}  // namespace
}  // namespace velto
