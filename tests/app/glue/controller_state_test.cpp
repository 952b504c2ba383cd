// The crash-report activity markers around the controller's work, and the preferences
// through the real JSON store in a temporary configuration directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/glue/controller_fixture.h"

namespace velto::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

VeltoActivity mainActivity() {
    VeltoActivity activity = CrashReports::activity(VeltoActivity::idle, false);
    CrashReports::activity(activity, false);
    return activity;
}

// The markers at the calls that show where each kind of work begins and ends.
std::vector<std::string> landmarks() {
    std::vector<std::string> kept;
    for (const std::string& marker : controls().markers) {
        for (const char* call : {"observe", "activate", "begin", "show"})
            if (marker.rfind(std::string(call) + ":", 0) == 0 || marker.rfind(std::string(call) + " ", 0) == 0)
                kept.push_back(marker);
    }
    controls().markers.clear();
    return kept;
}

class Markers : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        c().perform(VeltoAction::started, 0);
        controls().markers.clear();
        // Work started under another marker must put that one back, not idle.
        CrashReports::activity(VeltoActivity::tabTracking, false);
    }
    void TearDown() override {
        CrashReports::activity(VeltoActivity::idle, false);
        ControllerTest::TearDown();
    }
};

TEST_F(Markers, ARenderInsideAnObservationPutsBackWindowTracking) {
    run("A B");
    // The second report needs a render in setActive and one in observe; the popover opens
    // after a failed navigation, still inside the observation.
    EXPECT_THAT(landmarks(), ElementsAre("observe: windowTracking", "begin: historyMenu", "begin: historyMenu",
                                         "observe done: windowTracking", "observe: windowTracking",
                                         "begin: historyMenu", "begin: historyMenu", "observe done: windowTracking"));
    EXPECT_EQ(mainActivity(), VeltoActivity::tabTracking);
    run("< B +1 B");
    EXPECT_THAT(landmarks(), Contains("show: windowTracking"));
    EXPECT_EQ(mainActivity(), VeltoActivity::tabTracking);
}

TEST_F(Markers, AnObservationInsideANavigationPutsBackNavigation) {
    run("A B A c:B");
    landmarks();
    c().perform(VeltoAction::back, 0);
    EXPECT_THAT(landmarks(), ElementsAre("activate: navigation", "observe: windowTracking", "begin: historyMenu",
                                         "observe done: windowTracking", "begin: historyMenu"));
    EXPECT_EQ(mainActivity(), VeltoActivity::tabTracking);
}

TEST_F(Markers, AFailedActivationRendersUnderTheHistoryMenuInsideTheNavigation) {
    run("A B x:A");
    landmarks();
    c().perform(VeltoAction::back, 0);
    EXPECT_THAT(landmarks(), ElementsAre("activate: navigation", "begin: historyMenu"));
    EXPECT_EQ(mainActivity(), VeltoActivity::tabTracking);
    c().render();
    EXPECT_THAT(landmarks(), ElementsAre("begin: historyMenu"));
    EXPECT_EQ(mainActivity(), VeltoActivity::tabTracking);
}

class StoredPreferences : public ControllerTest {};

TEST_F(StoredPreferences, TogglesSurviveANewController) {
    ASSERT_EQ(store->file(), directory.path() / "velto" / "preferences.json");
    c().perform(VeltoAction::toggleTimes, 0);
    c().perform(VeltoAction::toggleNames, 0);
    c().perform(VeltoAction::toggleNames, 0);
    c().perform(VeltoAction::toggleMouse, 0);
    controller.reset();
    store.reset();  // saves what is pending
    store = std::make_shared<PreferencesStore>(preferencesFile());
    make();
    EXPECT_FALSE(c().preferences()[Option::times]);
    EXPECT_TRUE(c().preferences()[Option::names]);
    EXPECT_FALSE(c().preferences()[Option::mouse]);
    c().perform(VeltoAction::settings, 0);
    EXPECT_THAT(rendered(), Contains("button Show visit times -> toggleTimes"));
}

TEST_F(StoredPreferences, PauseIsSavedAtOnceAndAnOptionWithTheNextSave) {
    c().perform(VeltoAction::toggleTimes, 0);
    EXPECT_FALSE(nlohmann::json::parse(readFile(store->file()), nullptr, false).contains("times"));
    c().perform(VeltoAction::pause, 0);
    nlohmann::json saved = nlohmann::json::parse(readFile(store->file()), nullptr, false);
    EXPECT_EQ(saved.value("trackingPaused", false), true);
    EXPECT_EQ(saved.value("times", true), false);  // went with the same save
    // A new controller starts paused.
    make();
    c().perform(VeltoAction::started, 0);
    EXPECT_TRUE(c().blocked());
}

}  // namespace
}  // namespace velto::test
