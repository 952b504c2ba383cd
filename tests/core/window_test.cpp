/*
 * Checks the plain values that a history is built from, and then the limits a history keeps to.
 * Windows are made either by the constructor, which fills in an empty title, or by fromFields,
 * which takes each field as given. Equality is tested by changing one field at a time against a
 * fixed value. The last test runs a whole WindowHistory with times passed in as numbers, so no
 * real time goes by.
 */
#include "core/window.h"

#include <gtest/gtest.h>

#include "core/history_limits.h"
#include "core/visit.h"
#include "core/window_history.h"

namespace velto {
namespace {

// Every field has a value, so a row below can differ from it in exactly one field, including by
// leaving an optional one out.
Window full() { return Window::fromFields(7, "Files", "Home", 42, "org.files", ":1.5", "/org/files"); }

TEST(Window, AnEmptyTitleTakesTheApplication) {
    EXPECT_EQ(Window(1, "Files", "").title(), "Files");
    EXPECT_EQ(Window(1, "", "").title(), "");
    EXPECT_EQ(Window(1, "Files", "Home").title(), "Home");
    Window window(1, "Files", "Home", 3, "org.files");
    EXPECT_EQ(window.processID(), 3);
    EXPECT_EQ(window.applicationID(), "org.files");
    EXPECT_FALSE(window.busName());
    EXPECT_FALSE(window.objectPath());
}

// The constructor would turn the same empty title into "Files".
TEST(Window, FromFieldsKeepsAnEmptyTitle) { EXPECT_EQ(Window::fromFields(1, "Files", "", {}, {}, {}, {}).title(), ""); }

TEST(Window, EqualityComparesEveryField) {
    const Window base = full();
    // The check at the end picks rows 7 and 8 by position, the absent and the empty busName, so
    // new rows belong after them.
    const Window others[] = {
        Window::fromFields(8, "Files", "Home", 42, "org.files", ":1.5", "/org/files"),
        Window::fromFields(7, "Mail", "Home", 42, "org.files", ":1.5", "/org/files"),
        Window::fromFields(7, "Files", "Work", 42, "org.files", ":1.5", "/org/files"),
        Window::fromFields(7, "Files", "Home", {}, "org.files", ":1.5", "/org/files"),
        Window::fromFields(7, "Files", "Home", 43, "org.files", ":1.5", "/org/files"),
        Window::fromFields(7, "Files", "Home", 42, {}, ":1.5", "/org/files"),
        Window::fromFields(7, "Files", "Home", 42, "org.files", ":1.6", "/org/files"),
        Window::fromFields(7, "Files", "Home", 42, "org.files", {}, "/org/files"),
        Window::fromFields(7, "Files", "Home", 42, "org.files", "", "/org/files"),
        Window::fromFields(7, "Files", "Home", 42, "org.files", ":1.5", {}),
    };
    EXPECT_EQ(base, full());
    for (const auto& other : others) EXPECT_NE(base, other) << other.title();
    EXPECT_NE(others[7], others[8]) << "an absent busName differs from an empty one";
}

TEST(Window, ApplicationIdentity) {
    struct Case {
        std::optional<std::string> applicationID;
        std::string application, id, name;
    };
    // An absent and an empty applicationID count the same: the application then serves as id. The
    // name works the other way round and falls back to the applicationID when the application is
    // empty.
    const Case cases[] = {
        {std::nullopt, "Files", "Files", "Files"},
        {"", "Files", "Files", "Files"},
        {"org.files", "Files", "org.files", "Files"},
        {"org.files", "", "org.files", "org.files"},
        {std::nullopt, "", "", ""},
    };
    for (const auto& c : cases) {
        AppIdentity app = Window(1, c.application, "t", {}, c.applicationID).app();
        EXPECT_EQ(app.id(), c.id) << c.application;
        EXPECT_EQ(app.name(), c.name) << c.application;
        EXPECT_EQ(app, AppIdentity(c.applicationID, c.application));
    }
    EXPECT_NE(AppIdentity("a", "x"), AppIdentity("a", "y"));
    EXPECT_NE(AppIdentity("a", "x"), AppIdentity("b", "x"));
}

TEST(Visit, EqualityIncludesTheTab) {
    const TimePoint at{};
    const Visit plain(1, full(), at);
    EXPECT_EQ(plain, Visit(1, full(), at));
    EXPECT_NE(plain, Visit(1, full(), at, 1));
    EXPECT_NE(plain, Visit(2, full(), at));
    // One nanosecond is enough to make two visits differ, so times must not be rounded on the way
    // into a visit.
    EXPECT_NE(plain, Visit(1, full(), at + std::chrono::nanoseconds(1)));
    // The same window id and title are not enough; the visit compares the whole window.
    EXPECT_NE(plain, Visit(1, Window(7, "Files", "Home"), at));
}

TEST(Direction, RawValues) {
    EXPECT_EQ(directionFromRaw(-1), Direction::back);
    EXPECT_EQ(directionFromRaw(1), Direction::forward);
    // Values other than -1 and 1 give no direction rather than a nearest one.
    EXPECT_FALSE(directionFromRaw(0));
    EXPECT_FALSE(directionFromRaw(2));
    EXPECT_EQ(rawValue(Direction::back), -1);
    EXPECT_EQ(rawValue(Direction::forward), 1);
}

// The limits as a history lives by them: how many visits it keeps, the rows of its menu
// around the selected visit, and how long a navigation waits for its window. (The hold
// and the tab interval reach the shell extension, whose first reply shows them.)
TEST(HistoryLimits, AreWhatTheHistoryKeepsTo) {
    WindowHistory history(HistoryLimits::capacity);
    const TimePoint at{};
    // Each id is a different window, so each call adds a visit. Of the sequences 1 to 120 a
    // capacity of 100 keeps the last hundred, which begin at 21.
    for (std::uint64_t id = 1; id <= 120; ++id) history.observe(Window(id, "app", "window"), at, 0);
    EXPECT_EQ(history.visits().size(), 100u);
    EXPECT_EQ(history.visits().front().sequence(), 21);

    ASSERT_TRUE(history.request(60, 0));
    std::vector<std::int64_t> rows;
    for (const Visit& visit : history.menu()) rows.push_back(visit.sequence());
    EXPECT_EQ(rows, (std::vector<std::int64_t>{57, 58, 59, 60, 61, 62})) << "six rows, three before the selected one";

    // Window 5 is not the one that visit 60 waits for. At 0.899 the observation is turned away and
    // the target stays; at exactly 0.9 the wait is over, the window is taken and the target is
    // dropped.
    EXPECT_FALSE(history.observe(Window(5, "app", "window"), at, 0.899)) << "still waiting for its window";
    EXPECT_EQ(history.target(), 60);
    EXPECT_TRUE(history.observe(Window(5, "app", "window"), at, 0.9)) << "given up after 0.9 s";
    EXPECT_FALSE(history.target());
}

}  // namespace
}  // namespace velto
