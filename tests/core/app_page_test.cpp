#include "core/app_page.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/history_limits.h"
#include "tests/core/temporary_home.h"
#include "tests/harness/child_process.h"

namespace velto {
namespace {

using test::ScopedEnvironment;
using Names = std::map<std::string, std::string>;

// A history with one visit per window, oldest first.
WindowHistory historyOf(const std::vector<Window>& windows) {
    // The monotonic time grows by 1 with each window, so no two visits share a time and the last
    // window given is the newest visit.
    WindowHistory history(HistoryLimits::capacity);
    double now = 0;
    for (const Window& window : windows) {
        history.observe(window, std::chrono::system_clock::now(), now += 1);
    }
    return history;
}

// `count` excluded applications named "App 01", "App 02", ...
Names numbered(int count) {
    Names names;
    for (int i = 1; i <= count; ++i) {
        // The leading zero keeps alphabetical and numeric order the same up to 99; without it "App
        // 10" would sort before "App 2".
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        names["id" + number] = "App " + number;
    }
    return names;
}

std::string describe(const AppPage& page) {
    std::string text;
    for (const AppIdentity& app : page.apps()) text += app.name() + "=" + app.id() + " ";
    return text + "| page " + std::to_string(page.index()) + (page.hasNext() ? " more" : " last");
}

// LC_ALL is unset here because it would override the LC_COLLATE values under test. The history has
// no visits, so a page built from it lists just the excluded apps passed in.
class AppPageTest : public ::testing::Test {
protected:
    ScopedEnvironment all{"LC_ALL", std::nullopt};
    ScopedEnvironment collate{"LC_COLLATE", "en_US.UTF-8"};
    WindowHistory empty{HistoryLimits::capacity};
};

TEST_F(AppPageTest, RequestedPagesAreClampedIntoRange) {
    struct Case {
        int count;
        std::int64_t requested;
        std::int64_t index;
        std::size_t shown;
        bool hasNext;
    };
    // A page holds seven apps. With 8 apps the last index is 1, so a request for page 5 becomes 1
    // and shows the one app left over; with 7 apps page 1 falls back to 0. No apps still give a
    // page 0. The INT64 extremes would overflow if the request were multiplied by the page size
    // before being clamped.
    const Case cases[] = {
        {0, 0, 0, 0, false},        {0, -3, 0, 0, false}, {0, 40, 0, 0, false}, {7, 0, 0, 7, false},
        {7, 1, 0, 7, false},        {8, 0, 0, 7, true},   {8, 1, 1, 1, false},  {8, 5, 1, 1, false},
        {8, -2, 0, 7, true},        {15, 1, 1, 7, true},  {15, 2, 2, 1, false}, {8, INT64_MAX, 1, 1, false},
        {8, INT64_MIN, 0, 7, true},
    };
    for (const Case& c : cases) {
        const AppPage page(empty, numbered(c.count), c.requested);
        const std::string where = std::to_string(c.count) + " apps, page " + std::to_string(c.requested);
        EXPECT_EQ(page.index(), c.index) << where;
        EXPECT_EQ(page.apps().size(), c.shown) << where;
        EXPECT_EQ(page.hasNext(), c.hasNext) << where;
    }
    // The counts above do not tell which apps are shown, so this checks that the second page
    // starts right after the seventh app.
    EXPECT_EQ(describe(AppPage(empty, numbered(8), 1)), "App 08=id08 | page 1 last");
}

TEST_F(AppPageTest, NamesSortAlphabeticallyWithoutRegardToCase) {
    const Names excluded = {{"z", "Zulu"},  {"b2", "beta"},   {"B1", "Beta"},
                            {"a", "alpha"}, {"c", "Charlie"}, {"b0", "BETA"}};
    // The three spellings of beta tie, and their ids decide: "B1" comes before "b0" because
    // capital letters have lower code points, then "b0" before "b2".
    EXPECT_EQ(describe(AppPage(empty, excluded, 0)), "alpha=a Beta=B1 BETA=b0 beta=b2 Charlie=c Zulu=z | page 0 last")
        << "names equal but for case go by id in code-point order";
}

TEST_F(AppPageTest, OrderFollowsTheUsersCollation) {
    const Names excluded = {{"a", "\xC3\x84pfel"}, {"z", "Zebra"}, {"o", "Ofen"}};
    {
        // German sorts Ä with A, while Swedish has it as a letter after Z, so the same three names
        // tell the two locales apart.
        ScopedEnvironment collate("LC_COLLATE", "de_DE.UTF-8");
        EXPECT_EQ(describe(AppPage(empty, excluded, 0)), "\xC3\x84pfel=a Ofen=o Zebra=z | page 0 last");
    }
    {
        ScopedEnvironment collate("LC_COLLATE", "sv_SE.UTF-8");
        EXPECT_EQ(describe(AppPage(empty, excluded, 0)), "Ofen=o Zebra=z \xC3\x84pfel=a | page 0 last");
        // LC_COLLATE is still Swedish at this point, so the German order can only come from
        // LC_ALL.
        ScopedEnvironment all("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(describe(AppPage(empty, excluded, 0)), "\xC3\x84pfel=a Ofen=o Zebra=z | page 0 last")
            << "LC_ALL wins over LC_COLLATE";
    }
}

TEST_F(AppPageTest, TheLocaleIsReadInItsPOSIXForm) {
    const Names excluded = {{"a", "\xC3\x84pfel"}, {"z", "Zebra"}};
    // Territory, codeset and modifier may each be absent or unusual. English or root order would
    // put Äpfel first, so Zebra in front shows that the language was recognised.
    const char* const swedish[] = {"sv.UTF-8", "sv_SE.ISO-8859-1", "sv_SE.UTF-8@euro", "sv"};
    for (const char* value : swedish) {
        ScopedEnvironment collate("LC_COLLATE", value);
        EXPECT_EQ(describe(AppPage(empty, excluded, 0)), "Zebra=z \xC3\x84pfel=a | page 0 last") << value;
    }
}

// The C library still supports names with language codes that have been replaced since;
// ICU reads them as the language that replaced them.
TEST_F(AppPageTest, OutdatedLanguageCodesSortAsTheLanguageThatReplacedThem) {
    struct Case {
        const char* locale;
        Names excluded;
        const char* expected;
    };
    // Each pair is chosen so that the root order would be the reverse, as in Nga before Nz because
    // g precedes z.
    const Case cases[] = {
        // Filipino has "ng" as a letter of its own, after "n".
        {"tl_PH.UTF-8", {{"a", "Nga"}, {"b", "Nz"}}, "Nz=b Nga=a | page 0 last"},
        // Chinese in Taiwan sorts by strokes: 土 has 3, 乾 11 (and comes first by code point).
        {"cmn_TW.UTF-8", {{"a", "\xE4\xB9\xBE"}, {"b", "\xE5\x9C\x9F"}}, "\xE5\x9C\x9F=b \xE4\xB9\xBE=a | page 0 last"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment collate("LC_COLLATE", c.locale);
        EXPECT_EQ(describe(AppPage(empty, c.excluded, 0)), c.expected) << c.locale;
    }
}

TEST_F(AppPageTest, WithoutALanguageNamesSortByTheRootCollation) {
    const Names excluded = {{"z", "Zoe"}, {"e", "\xC3\x89mile"}, {"b", "Bob"}, {"a", "apple"}};
    // LANG is the fallback when LC_COLLATE is unset, so a value from the surrounding environment
    // would change the result.
    ScopedEnvironment lang("LANG", std::nullopt);
    const std::optional<std::string> values[] = {std::nullopt, "", "C", "POSIX", "C.UTF-8"};
    for (const std::optional<std::string>& value : values) {
        ScopedEnvironment collate("LC_COLLATE", value);
        EXPECT_EQ(describe(AppPage(empty, excluded, 0)), "apple=a Bob=b \xC3\x89mile=e Zoe=z | page 0 last")
            << "LC_COLLATE " << value.value_or("unset");
    }
}

TEST_F(AppPageTest, VisitsJoinTheExcludedAppsAndTheNewestVisitNamesThem) {
    // The id org.mail has two visits and a stored name; the newer visit's "Mail" wins over both
    // "Old Mail" and "Stored Mail". "Files" and "files" stay two apps, as ids differ by case.
    const WindowHistory history = historyOf({
        Window(1, "Old Mail", "Inbox", 10, "org.mail"),
        Window(2, "Files", "Home"),
        Window(3, "Mail", "Drafts", 10, "org.mail"),
        Window(4, "files", "Work"),
    });
    const Names excluded = {{"org.mail", "Stored Mail"}, {"org.notes", "Notes"}};
    EXPECT_EQ(describe(AppPage(history, excluded, 0)),
              "Files=Files files=files Mail=org.mail Notes=org.notes | page 0 last")
        << "a window without an application id goes by its application text";
}

TEST_F(AppPageTest, EmptyIdsAndNamesFallBackToEachOther) {
    EXPECT_EQ(describe(AppPage(empty, {{"", "Unnamed"}, {"org.x", ""}}, 0)),
              "org.x=org.x Unnamed=Unnamed | page 0 last");
}

// The order of a page in a process that ICU is hidden from: the names are still compared
// under the locale's collation, the C library's, without regard to case. The same process
// with ICU in reach is the reference, and shows that it is the hiding that leaves ICU out.
TEST(AppPageWithoutIcu, NamesStillSortByTheLocaleWithoutRegardToCase) {
    struct Hiding {
        const char* what;
        std::optional<std::string> libraries;  // put first on the loader's path
    };
    const Hiding hidings[] = {
        {"ICU in reach", std::nullopt},
        {"a file of ICU's name that is no library", VELTO_ICU_UNREADABLE},
        {"a library of ICU's name without its entry points", VELTO_ICU_WITHOUT_ENTRY_POINTS},
    };
    struct Case {
        const char* locale;
        const char* withIcu;
        const char* withoutIcu;
    };
    // German sorts Ä with A, Swedish after Z; both sort É with E. Apple and apple are the
    // same name, told apart by their ids. The C library has no Swedish in ISO-8859-1 here,
    // so that name must be opened in UTF-8, the names' own code set. Without a language
    // the folded names go in code-point order, where ICU takes its root collation.
    const Case cases[] = {
        {"de_DE.UTF-8", "\xC3\x84pfel Apple apple \xC3\x89mile ofen Zebra", nullptr},
        {"sv_SE.UTF-8", "Apple apple \xC3\x89mile ofen Zebra \xC3\x84pfel", nullptr},
        {"sv_SE.ISO-8859-1", "Apple apple \xC3\x89mile ofen Zebra \xC3\x84pfel", nullptr},
        {"C", "\xC3\x84pfel Apple apple \xC3\x89mile ofen Zebra", "Apple apple ofen Zebra \xC3\x84pfel \xC3\x89mile"},
    };
    const std::vector<std::string> names = {"z=Zebra",       "a=apple", "A=Apple", "o=ofen", "\xC3\xA4=\xC3\x84pfel",
                                            "e=\xC3\x89mile"};
    for (const Hiding& hiding : hidings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(hiding.what) + ", " + c.locale);
            std::vector<std::string> argv = {VELTO_APP_ORDER_PROBE};
            argv.insert(argv.end(), names.begin(), names.end());
            std::vector<std::string> environment = {"LC_ALL", "LANG", std::string("LC_COLLATE=") + c.locale,
                                                    std::string("LOCPATH=") + VELTO_TEST_LOCALES};
            environment.push_back(hiding.libraries ? "LD_LIBRARY_PATH=" + *hiding.libraries : "LD_LIBRARY_PATH");
            test::ChildProcess probe(argv, environment, false);
            std::string order, mapped;
            while (std::optional<std::string> line = probe.readLine()) {
                if (line->starts_with("mapped ")) {
                    mapped += line->substr(7) + " ";
                } else {
                    order += (order.empty() ? "" : " ") + *line;
                }
            }
            const std::optional<int> status = probe.wait();
            ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
            if (hiding.libraries) {
                EXPECT_EQ(mapped, "") << "ICU is mapped";
                EXPECT_EQ(order, c.withoutIcu ? c.withoutIcu : c.withIcu);
            } else {
                EXPECT_NE(mapped, "") << "ICU was not opened";
                EXPECT_EQ(order, c.withIcu);
            }
        }
    }
}

}  // namespace
}  // namespace velto
