#include "core/labels.h"

#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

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

// TZ set for one scope; the C library reads it again on entry and on exit.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : variable_("TZ", zone) { tzset(); }

private:
    struct ReadAgain {
        ~ReadAgain() { tzset(); }
    } readAgain_;  // destroyed after variable_ has put the old value back
    ScopedEnvironment variable_;
};

// What ICU shows for times as the program's user set `locale`, in `zone`.
class IcuTimes {
public:
    IcuTimes(const std::string& locale, const char* zone) {
        const icu::Locale canonical =
            locale.empty() ? icu::Locale::getRoot() : icu::Locale::createCanonical(locale.c_str());
        format_.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, canonical));
        format_->adoptTimeZone(icu::TimeZone::createTimeZone(zone));
    }

    std::string operator()(TimePoint time) const {
        icu::UnicodeString text;
        format_->format(static_cast<UDate>(floor<milliseconds>(time.time_since_epoch()).count()), text);
        std::string bytes;
        return text.toUTF8String(bytes);
    }

private:
    std::unique_ptr<icu::DateFormat> format_;
};

// 2023-11-14 15:07:30 UTC, and the same time of day on another day.
const TimePoint afternoon = sys_days{2023y / 11 / 14} + 15h + 7min + 30s;
const TimePoint earlier = sys_days{2001y / 2 / 3} + 15h + 7min;

std::string format(const char* locale, TimePoint time, const char* zone = "UTC") {
    const ScopedZone scoped(zone);
    return TimeFormatter(locale).format(time);
}

TEST(LabelsTest, TimesInTheLocalesShortStyleWithoutADate) {
    // ICU puts a narrow no-break space (U+202F) before the day period in English.
    const std::string english = "3:07\u202FPM";
    EXPECT_EQ(format("en_US.UTF-8", afternoon), english);
    EXPECT_EQ(format("en_US.UTF-8", earlier), english);
    EXPECT_EQ(format("de_DE.UTF-8", afternoon), "15:07");
    EXPECT_EQ(format("de_DE.UTF-8", earlier), "15:07");
    EXPECT_EQ(format("C", afternoon), "15:07");
    EXPECT_EQ(format("ar_EG.UTF-8", afternoon), "\u0663:\u0660\u0667 \u0645") << "Arabic-Indic digits";
    EXPECT_EQ(format("de_DE.UTF-8", afternoon, "Europe/Berlin"), "16:07");
    EXPECT_EQ(format("de_DE.UTF-8", sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms), "23:59")
        << "a moment before 1970 stays in its minute";
}

// Every name a user may set that the C library or ICU lists: the C library's supported
// locales as they are written in LANG, and ICU's names, legacy ones included.
std::vector<std::string> listedLocaleNames() {
    std::vector<std::string> names = {
        "", "C.UTF-8", "de_AT.ISO-8859-1", "zh_TW.UTF-8", "sr_RS.UTF-8@latin", "ca_ES.UTF-8@valencia"};
    std::ifstream supported("/usr/share/i18n/SUPPORTED");
    for (std::string line; std::getline(supported, line);)
        if (!line.empty() && line[0] != '#') names.push_back(line.substr(0, line.find(' ')));
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* icuNames = uloc_openAvailableByType(ULOC_AVAILABLE_WITH_LEGACY_ALIASES, &status);
    int32_t length = 0;
    while (const char* name = uenum_next(icuNames, &length, &status)) names.emplace_back(name, length);
    uenum_close(icuNames);
    return names;
}

TEST(LabelsTest, EveryListedLocaleShowsItsTimesAsIcuDoes) {
    const std::vector<std::string> names = listedLocaleNames();
    EXPECT_GT(names.size(), 1000u);
    const ScopedZone utc("UTC");
    // The program's user whose locale ICU has no data for got the root's data (ICU's
    // default locale, the user's own, fell back to it), whatever this test's LANG is.
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getRoot(), status);
    std::vector<std::string> differences;
    for (const std::string& name : names) {
        const TimeFormatter formatter(name);
        const IcuTimes icu(name, "UTC");
        // Every 7 minutes of a day meets every hour and every last digit of the minute.
        for (minutes minute{0}; minute < 24h; minute += 7min) {
            const TimePoint time = sys_days{2023y / 11 / 14} + minute;
            const std::string ours = formatter.format(time), icus = icu(time);
            if (ours != icus && differences.size() < 10)
                differences.push_back('"' + name + "\" " + std::to_string(minute.count()) + ": " + ours + " / " + icus);
        }
    }
    icu::Locale::setDefault(before, status);
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
}

// A name neither library lists falls back to the nearest name the table has, as ICU falls
// back to the nearest data it has (ICU would also take the unknown region's own hour cycle
// into account, which the table cannot know).
TEST(LabelsTest, UnlistedNamesFallBackToTheirLanguage) {
    const std::string english = "3:07\u202FPM";
    const std::pair<const char*, std::string> cases[] = {
        {"de_XX.UTF-8", "15:07"},          {"en_XX@foo", english}, {"en_US.UTF-8@foo", english},
        {"en_GB.UTF-8@foo", "15:07"},      {"zz_ZZ", "15:07"},     {"_", "15:07"},
        {"ko_XX_YY", "\uc624\ud6c4 3:07"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(format(name, afternoon), expected) << name;
}

// The time of day follows the zone's offset: changes of it, offsets of half and quarter
// hours, and old local mean times whose offsets have seconds (whose minutes are not the
// UTC minutes, and whose end falls in the middle of a UTC minute).
TEST(LabelsTest, TimesFollowTheZoneAsIcuDoes) {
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
        {"a quarter-hour zone", "Asia/Kathmandu", afternoon},
        {"an offset of 44 min 30 s", "Africa/Monrovia", sys_days{1960y / 6 / 1} + 12h},
        {"the end of that offset", "Africa/Monrovia", sys_days{1972y / 1 / 7} + 42min},
        {"before 1970", "UTC", sys_days{1969y / 12 / 31} + 23h + 58min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedZone zone(c.zone);
        // Steps of 7 s over four minutes, forward and then back, and the other way round
        // with a fresh formatter: the formatter keeps the texts of the minutes it
        // formatted, and must answer every time as ICU does all the same.
        std::vector<TimePoint> forward;
        for (int step = 0; step <= 4 * 60 / 7; ++step) forward.push_back(c.from + step * 7s);
        std::vector<TimePoint> backward(forward.rbegin(), forward.rend());
        for (const char* locale : {"de_DE.UTF-8", "en_US.UTF-8", "ko_KR.UTF-8"}) {
            const IcuTimes icu(locale, c.zone);
            for (const std::vector<TimePoint>* first : {&forward, &backward}) {
                const TimeFormatter formatter(locale);
                std::vector<TimePoint> times = *first;
                times.insert(times.end(), first->rbegin(), first->rend());
                std::set<std::string> seen;
                for (TimePoint time : times) {
                    const std::string text = formatter.format(time);
                    seen.insert(text);
                    ASSERT_EQ(text, icu(time))
                        << locale << " at " << duration_cast<seconds>(time - c.from).count() << " s";
                }
                EXPECT_GE(seen.size(), 4u);
            }
        }
    }
}

TEST(LabelsTest, TimeUsesOneFormatterForTheUsersLocaleAndZone) {
    // This must be the first use of Labels::time in the process.
    ScopedEnvironment all("LC_ALL", std::nullopt), time("LC_TIME", "de_DE.UTF-8");
    const ScopedZone zone("UTC");
    const std::string expected = "15:07";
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
