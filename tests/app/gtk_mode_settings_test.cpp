// GTK mode's settings through the real program's popover, pressed from outside as a screen
// reader user would: options kept across a restart, excluded applications, pause, clearing
// and quitting.

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/option.h"
#include "tests/app/gtk_session.h"

namespace velto::test {
namespace {

using GtkModeSettings = GtkModeTest;

std::string text(std::string_view view) { return std::string(view); }

TEST_F(GtkModeSettings, EachOptionTurnedOffStaysOffAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(press("Velto", "button Quit Velto"));
    for (Option option : allOptions) {
        std::string name = text(label(option));
        ASSERT_TRUE(showPopover() && contains(*showPopover(), "checked " + name)) << name << " is on by default";
        ASSERT_TRUE(press(name, "button " + name));
    }
    // Ended as a logout ends it, right after the last change: nothing of it is lost.
    auto status = velto->stop();
    ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status);
    std::optional<nlohmann::json> saved = folders.preferences();
    ASSERT_TRUE(saved) << "no preferences file";
    for (Option option : allOptions) EXPECT_EQ((*saved)[text(rawValue(option))], false) << saved->dump();

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(press("Velto", "button Quit Velto"));
    auto rows = showPopover();
    ASSERT_TRUE(rows);
    for (Option option : allOptions) EXPECT_TRUE(contains(*rows, "button " + text(label(option)))) << label(option);
}

TEST_F(GtkModeSettings, AnExcludedApplicationsWindowsMakeNoVisits) {
    auto other = std::make_unique<FixtureWindow>(std::vector<std::string>{"--name", "Other", "--class", "two,AppTwo"});
    auto one = std::make_unique<FixtureWindow>(std::vector<std::string>{"--name", "One", "--class", "one,AppOne"});
    ASSERT_NO_FATAL_FAILURE(start());
    visit(*other, "Other");
    visit(*one, "One");
    ASSERT_TRUE(press("Velto", "button Excluded Apps"));
    ASSERT_TRUE(press("Excluded Apps", "button AppOne"));
    ASSERT_TRUE(press("AppOne", "checked AppOne"));
    auto saved = folders.preferences();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->value("excludedApplications", nlohmann::json()).dump().find("AppOne"), std::string::npos)
        << saved->dump();

    // Back to the history through the headers of the two views.
    ASSERT_TRUE(press("\u2039  Excluded Apps", "button \u2039  Velto"));
    ASSERT_TRUE(press("\u2039  Velto", "button Velto"));
    run("xdotool key Escape");
    auto later = std::make_unique<FixtureWindow>(std::vector<std::string>{"--name", "Later", "--class", "two,AppTwo"});
    ASSERT_TRUE(activateAndWait(client, one->id()));
    visit(*later, "Later");
    auto rows = showPopover();
    ASSERT_TRUE(rows);
    EXPECT_FALSE(contains(*rows, "row One")) << ::testing::PrintToString(*rows);
    EXPECT_TRUE(contains(*rows, "row Other")) << ::testing::PrintToString(*rows);
}

// Whether the process has one of ICU's libraries mapped.
bool mapsIcu(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libicu") != std::string::npos) return true;
    return false;
}

// ICU costs the process more memory than all of its own code, and only the order of the
// application names needs it: it is opened when the Excluded Apps page is first built, and
// visits and their times cost none of it.
TEST_F(GtkModeSettings, IcuIsOpenedForTheOrderOfTheExcludedAppsOnly) {
    auto upper = std::make_unique<FixtureWindow>(std::vector<std::string>{"--name", "Upper", "--class", "b,Beta"});
    auto lower = std::make_unique<FixtureWindow>(std::vector<std::string>{"--name", "Lower", "--class", "a,alpha"});
    ASSERT_NO_FATAL_FAILURE(start());
    visit(*upper, "Upper");
    visit(*lower, "Lower");
    EXPECT_FALSE(mapsIcu(velto->pid())) << "ICU opened before the Excluded Apps page";

    ASSERT_TRUE(press("Velto", "button Excluded Apps"));
    ASSERT_TRUE(press("Excluded Apps", "button alpha"));
    auto rows = showPopover();
    ASSERT_TRUE(rows);
    // In byte order "Beta" comes first; alphabetically, case ignored, "alpha" does.
    const auto alpha = std::find(rows->begin(), rows->end(), "button alpha");
    const auto beta = std::find(rows->begin(), rows->end(), "button Beta");
    ASSERT_TRUE(alpha != rows->end() && beta != rows->end()) << ::testing::PrintToString(*rows);
    EXPECT_LT(alpha, beta) << ::testing::PrintToString(*rows);
    EXPECT_TRUE(mapsIcu(velto->pid()));
}

TEST_F(GtkModeSettings, PauseStopsTrackingAcrossARestart) {
    auto first = window("First");
    ASSERT_NO_FATAL_FAILURE(start());
    visit(*first, "First");
    ASSERT_TRUE(press("Pause Tracking", "button Resume Tracking"));
    auto saved = folders.preferences();
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["trackingPaused"], true);

    auto status = velto->stop();
    ASSERT_TRUE(status) << describeStatus(status);
    ASSERT_NO_FATAL_FAILURE(start());
    auto rows = showPopover();
    ASSERT_TRUE(rows);
    EXPECT_TRUE(contains(*rows, "button Tracking paused")) << ::testing::PrintToString(*rows);
    run("xdotool key Escape");
    auto unseen = window("Unseen"), last = window("Last");
    ASSERT_TRUE(activateAndWait(client, unseen->id()));
    ASSERT_TRUE(activateAndWait(client, last->id()));
    ASSERT_TRUE(press("Resume Tracking", "button Pause Tracking"));
    rows = showPopover();
    ASSERT_TRUE(rows);
    EXPECT_FALSE(contains(*rows, "row Unseen") || contains(*rows, "current Unseen")) << ::testing::PrintToString(*rows);
    EXPECT_TRUE(contains(*rows, "current Last")) << ::testing::PrintToString(*rows);
}

TEST_F(GtkModeSettings, ClearHistoryEmptiesTheRowsAndQuitEndsWithStatusZero) {
    auto alpha = window("Alpha"), beta = window("Beta");
    ASSERT_NO_FATAL_FAILURE(start());
    visit(*alpha, "Alpha");
    visit(*beta, "Beta");
    ASSERT_TRUE(press("Velto", "button Clear History"));
    // Clearing goes back to the history view; the settings view has no visit rows at all,
    // so only the history view without them shows that the press took effect.
    ASSERT_TRUE(pressUntil("Clear History", [](const std::vector<std::string>& rows) {
        return contains(rows, "button Velto") &&
               std::none_of(rows.begin(), rows.end(), [](const std::string& row) { return row.rfind("row ", 0) == 0; });
    }));
    ASSERT_TRUE(press("Velto", "button Quit Velto"));
    auto pressed = readVelto(velto->pid(), 10, "Quit Velto");
    ASSERT_TRUE(pressed && (*pressed)["pressed"].get<bool>());
    auto status = velto->wait();
    EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status);
}

}  // namespace
}  // namespace velto::test
