/*
 * Checks that preferences survive in a JSON file and where that file lies. A store answers from
 * memory, and changes reach the disk by a flush, when the delay has run out, when the store is
 * destroyed or, for the standard store, at process exit. The tests pick the delay to choose
 * between these paths, then read the file without the store to see what was really saved. Files
 * that can't be used are left as they are, and failed saves stay pending.
 */
#include "core/preferences_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/preferences_location.h"
#include "tests/core/temporary_home.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::readText;
using test::writeText;

// Keeps the delay from running out during a test, so that a save seen on disk must come from a
// flush or from the store's end.
constexpr auto never = test::noDelayedSave;

class Store : public ::testing::Test {
protected:
    test::TemporaryHome home;
    fs::path file = home.preferences();

    // Parses the file directly, as a store's own value() would also show changes that are still
    // unsaved.
    json onDisk() const { return test::readJson(file); }
};

TEST_F(Store, KeepsValuesAcrossARestart) {
    {
        PreferencesStore store(file, never);
        store.set("trackingPaused", true);
        store.set("excludedApplications", json{{"org.mail", "Mail"}});
        EXPECT_EQ(store.value("trackingPaused"), true) << "read back before any save";
        EXPECT_TRUE(store.flush());
    }
    EXPECT_EQ(onDisk(), (json{{"trackingPaused", true}, {"excludedApplications", {{"org.mail", "Mail"}}}}));
    // Modes 0600 for the file and 0700 for the directories the store had to create, so other users
    // can't read the preferences.
    EXPECT_EQ(test::modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(test::modeOf(file.parent_path()), fs::perms::owner_all);
    EXPECT_EQ(test::modeOf(home.config()), fs::perms::owner_all) << "missing parents too";

    PreferencesStore restarted(file, never);
    EXPECT_EQ(restarted.value("trackingPaused"), true);
    EXPECT_EQ(restarted.value("excludedApplications"), (json{{"org.mail", "Mail"}}));
    EXPECT_TRUE(restarted.value("times").is_null());
}

TEST_F(Store, UnflushedChangesAreSavedLaterButNotLost) {
    {
        PreferencesStore store(file, never);
        store.set("times", false);
        EXPECT_FALSE(fs::exists(file)) << "no save before it is due";
    }
    EXPECT_EQ(onDisk(), (json{{"times", false}})) << "saved when the store goes";

    // A delay of zero makes the change due at once, so set() itself saves it without a flush.
    PreferencesStore store(file, 0ms);
    store.set("names", false);
    EXPECT_EQ(onDisk()["names"], false) << "saved at the first use once due";
}

TEST_F(Store, AFlushWithoutChangesWritesNothing) {
    PreferencesStore store(file, never);
    EXPECT_TRUE(store.flush());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(Store, AnUnusableFileReadsAsEmptyAndIsLeftAsItIs) {
    // Broken JSON, valid JSON that is not an object, a trailing comma, and a string with a byte
    // that is not UTF-8.
    const std::string texts[] = {"", "{", "[true]", "42", "null", "{\"times\": false,}", "{\"names\": \"\xff\"}"};
    for (const std::string& text : texts) {
        writeText(file, text);
        {
            // With no delay any change would be due at once, and the block ends the store before
            // the file is compared, so a write from its destructor would show too.
            PreferencesStore store(file, 0ms);
            EXPECT_TRUE(store.value("times").is_null()) << text;
            EXPECT_TRUE(store.flush());
        }
        EXPECT_EQ(readText(file), text);
    }
    fs::remove(file);
    fs::create_directories(file);
    PreferencesStore store(file, 0ms);
    EXPECT_TRUE(store.value("times").is_null()) << "a directory in its place";
}

TEST_F(Store, ValuesOfAnyTypeAreKeptAsStored) {
    writeText(file, R"({"times": "yes", "excludedApplications": [1, 2], "other": {"a": 1}})");
    PreferencesStore store(file, never);
    // The store does not check types; a caller expecting a Boolean has to cope with "yes".
    EXPECT_EQ(store.value("times"), "yes");
    EXPECT_EQ(store.value("excludedApplications"), json::array({1, 2}));
    store.set("names", true);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(onDisk()["other"], (json{{"a", 1}})) << "unknown keys survive a save";
}

TEST_F(Store, AFailedSaveKeepsTheChangesForTheNextOne) {
    writeText(file.parent_path(), "a file where the directory belongs");
    PreferencesStore store(file, never);
    store.set("restore", false);
    EXPECT_FALSE(store.flush());
    // Clears the obstacle without calling set() again, so the second flush can only save what the
    // first one kept.
    fs::remove(file.parent_path());
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(onDisk(), (json{{"restore", false}}));
}

TEST_F(Store, TextsThatAreNotUTF8AreSavedWithReplacements) {
    PreferencesStore store(file, never);
    // 0xE9 starts a three-byte UTF-8 sequence that is cut short here, in the key as well as in the
    // value. The JSON library throws on such bytes by default when writing, which would lose the
    // save.
    store.set("excludedApplications", json{{"caf\xe9", "Caf\xe9"}});
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(onDisk()["excludedApplications"], (json{{"caf\uFFFD", "Caf\uFFFD"}}));
}

TEST_F(Store, TheStandardStoreSavesPendingChangesAtExit) {
    // A child process is needed because the save under test happens in std::exit. As the kept
    // pointer is not released, the store's destructor can't be what saves.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A copy that is never released, as a program-wide controller would hold it.
        static auto* kept = new std::shared_ptr<PreferencesStore>(PreferencesStore::standard());
        (*kept)->set("mouse", false);
        // The file is looked for before exit begins: status 3 means that it was already there, so
        // the later check would say nothing about saving at exit.
        std::exit(fs::exists(preferencesFile()) ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the change was not saved before exit";
    EXPECT_EQ(onDisk(), (json{{"mouse", false}}));
}

TEST(PreferencesLocation, FollowsXdgConfigHomeOnlyWhenItIsAbsolute) {
    test::TemporaryHome home;
    const fs::path fallback = home.root() / ".config";
    struct Case {
        std::optional<std::string> value;
        fs::path expected;
    };
    // A leading tilde is expanded first, and only an absolute result is used. An unknown user's
    // tilde can't be expanded and falls back like a relative path. In "~//cfg" the doubled slash
    // must not turn the rest into the absolute path /cfg.
    const Case cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {"relative/config", fallback},
        {"/etc/velto-config", "/etc/velto-config"},
        {"~", home.root()},
        {"~/cfg", home.root() / "cfg"},
        {"~//cfg", home.root() / "cfg"},
        {"~root/cfg", "/root/cfg"},
        {"~no-such-user-of-velto/cfg", fallback},
    };
    for (const Case& c : cases) {
        test::ScopedEnvironment config("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(configDirectory(), c.expected) << c.value.value_or("(unset)");
    }
    test::ScopedEnvironment config("XDG_CONFIG_HOME", "~/cfg");
    EXPECT_EQ(preferencesFile(), home.root() / "cfg" / "velto" / "preferences.json");
}

}  // namespace
}  // namespace velto
