/*
 * Pins the value rules of Window, AppIdentity, Visit and Direction, and the constants of
 * HistoryLimits. A window can be made in two ways that differ on purpose: the constructor fills an
 * empty title from the application, while fromFields stores what it is given. Equality is tested
 * by starting from a complete object and changing one thing at a time.
 */
#include "core/window.h"

#include <gtest/gtest.h>

#include "core/history_limits.h"
#include "core/visit.h"

namespace velto {
namespace {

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

TEST(Window, FromFieldsKeepsAnEmptyTitle) { EXPECT_EQ(Window::fromFields(1, "Files", "", {}, {}, {}, {}).title(), ""); }

TEST(Window, EqualityComparesEveryField) {
    const Window base = full();
    // A missing value is tried as well as a different one for processID and busName. Entries 7 and
    // 8 are alike except for busName, absent in one and empty in the other, which is why they are
    // compared with each other below. Keep their positions when adding entries.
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
    // A missing and an empty applicationID both fall back to the application for the id. An empty
    // application in turn takes the id as its name, so org.files with no application gives
    // org.files twice.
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
    EXPECT_NE(plain, Visit(1, full(), at + std::chrono::nanoseconds(1)));
    // Same id, application and title but none of the optional fields, so the visits differ only if
    // the whole window is compared.
    EXPECT_NE(plain, Visit(1, Window(7, "Files", "Home"), at));
}

TEST(Direction, RawValues) {
    EXPECT_EQ(directionFromRaw(-1), Direction::back);
    EXPECT_EQ(directionFromRaw(1), Direction::forward);
    // A number that is no direction gives an empty optional, not the nearest direction.
    EXPECT_FALSE(directionFromRaw(0));
    EXPECT_FALSE(directionFromRaw(2));
    EXPECT_EQ(rawValue(Direction::back), -1);
    EXPECT_EQ(rawValue(Direction::forward), 1);
}

// The scripted history tests are written against some of these numbers: menus of six rows, a
// deadline between 0.89 and 0.90, and a first visit dropped at the 101st window. Changing such a
// limit means reworking those expectations too.
TEST(HistoryLimits, Values) {
    EXPECT_EQ(HistoryLimits::capacity, 100);
    EXPECT_EQ(HistoryLimits::menuRows, 6);
    EXPECT_DOUBLE_EQ(HistoryLimits::holdDuration, 0.42);
    EXPECT_DOUBLE_EQ(HistoryLimits::activationTimeout, 0.9);
    EXPECT_DOUBLE_EQ(HistoryLimits::tabInterval, 0.16);
}

}  // namespace
}  // namespace velto
