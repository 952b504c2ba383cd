/*
 * Stores are opened on a JSON file in a temporary home and wrapped in Preferences, and the tests
 * compare what the accessors return with what has reached the file. The two differ on purpose:
 * pausing and the exclusion list are written at once, while an option stays in the shared store
 * until something saves it. No delayed save interferes, so the file can be checked right after a
 * change. The last test needs no store and pins the option keys and menu texts.
 */
#include "core/preferences.h"

#include <gtest/gtest.h>

#include "tests/core/temporary_home.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readText;
using test::writeText;

// Handed to the store as its save delay. A timed save would make the checks that an option is not
// yet on disk depend on how fast the test runs.
constexpr auto never = test::noDelayedSave;

class PreferencesTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    // Initialized from home, so it has to stay declared after it.
    fs::path file = home.preferences();

    // Preferences on a store opened from `stored` (no file when null).
    Preferences open(const json& stored = nullptr) {
        // A null argument leaves the file as it is, so open() in a fresh home starts without one.
        // dump() writes other values as they are, wrong types included.
        if (!stored.is_null()) writeText(file, stored.dump());
        return Preferences(std::make_shared<PreferencesStore>(file, never));
    }
    // Reads the file and not the store, so a change that is still pending does not show here.
    json onDisk() const { return test::readJson(file); }
};

TEST_F(PreferencesTest, AnEmptyStoreGivesTheDefaults) {
    const Preferences preferences = open();
    EXPECT_FALSE(preferences.paused());
    EXPECT_TRUE(preferences.excluded().empty());
    for (Option option : allOptions) EXPECT_TRUE(preferences[option]) << rawValue(option);
}

TEST_F(PreferencesTest, ValuesOfAnotherTypeReadAsTheDefaults) {
    // None of these is a boolean, and 1, 0, "true" and "false" check that nothing is converted to
    // one. The last entry is a null stored under a key, which is different from having no file.
    const json others[] = {1, 0, "true", "false", json::array(), json::object(), json(nullptr)};
    for (const json& other : others) {
        json stored = {{"trackingPaused", other}, {"excludedApplications", other}};
        // The option keys in the file are the raw values, so the same wrong value lands under each
        // option too.
        for (Option option : allOptions) stored[std::string(rawValue(option))] = other;
        const Preferences preferences = open(stored);
        EXPECT_FALSE(preferences.paused()) << other;
        EXPECT_TRUE(preferences.excluded().empty()) << other;
        for (Option option : allOptions) EXPECT_TRUE(preferences[option]) << other;
    }
}

TEST_F(PreferencesTest, AnExclusionListWithOneValueThatIsNotATextIsUnusableAsAWhole) {
    // The number under "b" also costs the valid entry "a": the list is read whole or not at all.
    EXPECT_TRUE(open({{"excludedApplications", {{"a", "A"}, {"b", 2}}}}).excluded().empty());
    // An empty name is still a text, so it does not spoil the list.
    EXPECT_EQ(open({{"excludedApplications", {{"a", "A"}, {"b", ""}}}}).excluded(),
              (std::map<std::string, std::string>{{"a", "A"}, {"b", ""}}));
}

TEST_F(PreferencesTest, PausingIsSavedAtOnceAndOptionsWithTheStore) {
    Preferences preferences = open();
    preferences.setPaused(true);
    EXPECT_TRUE(preferences.paused());
    EXPECT_EQ(onDisk(), (json{{"trackingPaused", true}}));

    preferences.set(Option::mouse, false);
    EXPECT_FALSE(preferences[Option::mouse]) << "read back before the store saves";
    EXPECT_TRUE(preferences[Option::times]);
    EXPECT_EQ(onDisk(), (json{{"trackingPaused", true}})) << "an option waits for the store";

    // Taken while mouse is false. The copy reads true after the next line because it holds the
    // same store, not a snapshot of values.
    const Preferences copy = preferences;
    preferences.set(Option::mouse, true);
    EXPECT_TRUE(copy[Option::mouse]) << "copies share the store";
    preferences.store()->flush();
    // The option is written although true is also its default, so a stored value is not left out
    // for matching it.
    EXPECT_EQ(onDisk(), (json{{"trackingPaused", true}, {"mouse", true}}));
}

TEST_F(PreferencesTest, ToggleAddsAndRemovesAnApplicationAndSavesTheWholeList) {
    Preferences preferences = open({{"excludedApplications", {{"org.files", "Files"}}}});
    preferences.toggle(AppIdentity("org.mail", "Mail"));
    const json both = {{"org.files", "Files"}, {"org.mail", "Mail"}};
    EXPECT_EQ(onDisk()["excludedApplications"], both);

    // The id decides, whatever name the identity carries now.
    preferences.toggle(AppIdentity("org.files", "Other name"));
    EXPECT_EQ(onDisk()["excludedApplications"], (json{{"org.mail", "Mail"}}));
    preferences.toggle(AppIdentity("org.mail", "Mail"));
    EXPECT_EQ(onDisk()["excludedApplications"], json::object()) << "also an empty list is saved";
}

TEST_F(PreferencesTest, TogglingTwiceRestoresTheListOrReplacesAnUnusableOne) {
    // One usable list, then three unusable ones: an array, an object with a number as a name, and
    // a bare text.
    const json stored[] = {json{{"a", "A"}}, json::array({"a"}), json{{"a", 1}}, "a"};
    for (const json& before : stored) {
        Preferences preferences = open({{"excludedApplications", before}});
        preferences.toggle(AppIdentity("org.mail", "Mail"));
        EXPECT_EQ(preferences.excluded().count("org.mail"), 1u) << before;
        preferences.toggle(AppIdentity("org.mail", "Mail"));
        // is_object() has to come first, because indexing a constant array or text by key throws.
        // For {"a": 1} the first toggle replaces the list with just org.mail and the second
        // removes that, which leaves {}.
        const json expected = before.is_object() && before["a"].is_string() ? before : json::object();
        EXPECT_EQ(onDisk()["excludedApplications"], expected) << before;
    }
}

TEST_F(PreferencesTest, ToggleWithAnEmptyIdNeitherWritesNorSaves) {
    const json stored = {{"excludedApplications", "unusable"}};
    Preferences preferences = open(stored);
    preferences.set(Option::names, false);  // pending, so a save would show
    preferences.toggle(AppIdentity("", ""));
    EXPECT_EQ(onDisk(), stored);
    // The store is asked as well as the file, since a replaced list that was merely waiting to be
    // saved would leave the file unchanged.
    EXPECT_EQ(preferences.store()->value("excludedApplications"), "unusable");
}

TEST(OptionTest, KeysAndMenuTexts) {
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"times", "Show visit times"},   {"names", "Show app names"},         {"shortcuts", "Keyboard shortcuts"},
        {"mouse", "Mouse side buttons"}, {"restore", "Restore window state"},
    };
    // Stops the test on a mismatch, so the loop cannot index past the table.
    ASSERT_EQ(allOptions.size(), std::size(expected));
    for (std::size_t i = 0; i < allOptions.size(); ++i) {
        // These keys are what the file holds, so changing one would orphan the values already
        // saved under it. The order of allOptions is pinned as well.
        EXPECT_EQ(rawValue(allOptions[i]), expected[i].first);
        EXPECT_EQ(label(allOptions[i]), expected[i].second);
    }
}

}  // namespace
}  // namespace velto
