/*
 * Exercises PreferencesStore against real files in a temporary home, and the lookup of the
 * directory those files live in. Values go in through set(), wait in memory, and reach the disk as
 * one JSON object when flush() runs, the delay has passed, the store is destroyed or the process
 * exits. Most checks read the file back directly or through a second store on the same path,
 * because the first store would answer from memory. The failure tests put something in the way of
 * the file and compare the exact lines printed to standard error, so wording and repetition count
 * as behaviour here.
 */
#include "core/preferences_store.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/preferences_location.h"
#include "core/preferences_text.h"
#include "tests/core/killed_save.h"
#include "tests/core/standard_error_capture.h"
#include "tests/core/temporary_home.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using test::readText;
using test::writeText;

// With this delay a change reaches the disk only through flush() or the end of the store, so a
// test decides itself when a save happens.
constexpr auto never = test::noDelayedSave;

class Store : public ::testing::Test {
protected:
    // Must stay declared before file, whose initializer calls it. Being a fixture member, it also
    // outlives the stores local to a test body, so a save made by their destructors still finds
    // the directory.
    test::TemporaryHome home;
    fs::path file = home.preferences();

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
    // The whole object is compared, so a default written for a key nobody set would fail here.
    EXPECT_EQ(onDisk(), (json{{"trackingPaused", true}, {"excludedApplications", {{"org.mail", "Mail"}}}}));
    EXPECT_EQ(test::modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(test::modeOf(file.parent_path()), fs::perms::owner_all);
    EXPECT_EQ(test::modeOf(home.config()), fs::perms::owner_all) << "missing parents too";

    PreferencesStore restarted(file, never);
    EXPECT_EQ(restarted.value("trackingPaused"), true);
    EXPECT_EQ(restarted.value("excludedApplications"), (json{{"org.mail", "Mail"}}));
    // A key that is not in the file reads as null and not as a default value.
    EXPECT_TRUE(restarted.value("times").is_null());
}

TEST_F(Store, UnflushedChangesAreSavedLaterButNotLost) {
    {
        PreferencesStore store(file, never);
        store.set("times", false);
        EXPECT_FALSE(fs::exists(file)) << "no save before it is due";
    }
    EXPECT_EQ(onDisk(), (json{{"times", false}})) << "saved when the store goes";

    // A delay of zero makes the change due at once, so set() itself has to write it: nothing else
    // touches the store before the file is read.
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
    // Empty, cut short, valid JSON that is not an object, a trailing comma, and a byte that cannot
    // occur in UTF-8.
    const std::string texts[] = {"", "{", "[true]", "42", "null", "{\"times\": false,}", "{\"names\": \"\xff\"}"};
    for (const std::string& text : texts) {
        writeText(file, text);
        {
            // The zero delay, the flush and the destructor each give the store an occasion to
            // write. Since nothing was set, none of them may replace the user's file.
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
    // The store does not check types: a string under a key used as a boolean elsewhere comes back
    // as that string.
    writeText(file, R"({"times": "yes", "excludedApplications": [1, 2], "other": {"a": 1}})");
    PreferencesStore store(file, never);
    EXPECT_EQ(store.value("times"), "yes");
    EXPECT_EQ(store.value("excludedApplications"), json::array({1, 2}));
    store.set("names", true);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(onDisk()["other"], (json{{"a", 1}})) << "unknown keys survive a save";
}

TEST_F(Store, AFailedSaveKeepsTheChangesAndIsToldOncePerReason) {
    writeText(file.parent_path(), "a file where the directory belongs");
    const std::string notADirectory =
        "Velto could not save its preferences in " + file.string() + " (Not a directory).\n";
    const std::string tooLarge = "Velto could not save its preferences in " + file.string() + " (larger than " +
                                 std::to_string(preferences_text::maximumBytes) + " bytes).\n";
    // Created before the store so that it also catches what the constructor prints.
    test::StandardErrorCapture errors;
    PreferencesStore store(file, never);
    EXPECT_EQ(errors.text(), "") << "no file there is no read failure";
    store.set("restore", false);
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(errors.text(), notADirectory);
    // The value alone fills the bound, so its key and quotes push the text over it. The directory
    // is still blocked at this point, yet the size is the reason expected, so the size has to be
    // checked before the path is touched.
    store.set("pad", std::string(preferences_text::maximumBytes, 'x'));
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(errors.text(), notADirectory + tooLarge) << "another reason is told again";

    // Replaces the oversized value that is still pending. Together with "restore", set before four
    // failed saves, it must arrive in the next successful one.
    store.set("pad", 1);
    fs::remove(file.parent_path());
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(onDisk(), (json{{"restore", false}, {"pad", 1}}));
    fs::remove_all(file.parent_path());
    writeText(file.parent_path(), "in the way again");
    store.set("times", false);
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(errors.text(), notADirectory + tooLarge + notADirectory) << "told again after a save succeeded";
}

// What is at a path, as far as keeping it beside the file shows: its type and, for a file
// or a link, its bytes or where it points.
struct Entry {
    fs::file_type type;
    std::string content;
    bool operator==(const Entry&) const = default;
};

// Uses symlink_status so that a link is described by its target path and not followed, which for
// /dev/zero would never stop reading. A FIFO or directory yields its type alone, as opening a FIFO
// without a writer would block.
Entry entryAt(const fs::path& path) {
    const fs::file_type type = fs::symlink_status(path).type();
    if (type == fs::file_type::regular) return {type, readText(path)};
    if (type == fs::file_type::symlink) return {type, fs::read_symlink(path).string()};
    return {type, ""};
}

struct Hostile {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string reason;
};

// For example, nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The reasons are compared literally, so the limits 32 and 1048576 written here must change along
// with those the store reports.
const Hostile hostileFiles[] = {
    {"NestedDeeperThanTheStoreReads",
     [](const fs::path& file) { writeText(file, R"({"times": false, "zzz": )" + nested(100000) + "}"); },
     "nested deeper than 32 levels"},
    {"Fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
    {"LinkToAnEndlessDevice", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
     "not a regular file"},
    {"LargerThanAnyRealOne",
     [](const fs::path& file) {
         writeText(file, R"({"times": false, "pad": ")" + std::string(preferences_text::maximumBytes, 'x') + "\"}");
     },
     "larger than 1048576 bytes"},
    {"Directory", [](const fs::path& file) { writeText(file / "inside", "x"); }, "not a regular file"},
    {"NotJSON", [](const fs::path& file) { writeText(file, R"({"times": false,)"); }, "not JSON"},
    {"NotAnObject", [](const fs::path& file) { writeText(file, "[false]"); }, "not a JSON object"},
};

TEST_F(Store, AnUnreadableFileIsToldReadsAsEmptyAndIsKeptBesideItAtTheFirstSave) {
    // A FIFO that blocked the start would end the test here instead of holding it.
    ::alarm(60);
    const fs::path kept = file.string() + ".unreadable";
    for (const Hostile& c : hostileFiles) {
        SCOPED_TRACE(c.name);
        // The previous round removed this directory, and neither mkfifo nor create_symlink creates
        // missing parents.
        fs::create_directories(file.parent_path());
        c.make(file);
        const Entry before = entryAt(file);
        const std::string readLine = "Velto could not read its preferences in " + file.string() + " (" + c.reason +
                                     ") and starts with the defaults.\n";
        test::StandardErrorCapture errors;
        {
            PreferencesStore store(file, never);
            EXPECT_TRUE(store.value("times").is_null());
            EXPECT_EQ(errors.text(), readLine);
            EXPECT_EQ(entryAt(file), before) << "reading changed it";
            store.set("names", false);
            ASSERT_TRUE(store.flush());
            // The second save meets the store's own file, so it must neither move that one aside
            // nor print the line about keeping a file again.
            store.set("mouse", false);
            ASSERT_TRUE(store.flush());
        }
        EXPECT_EQ(errors.text(),
                  readLine + "Velto kept the preferences file it could not read as " + kept.string() + ".\n");
        EXPECT_EQ(onDisk(), (json{{"names", false}, {"mouse", false}}));
        // Equal entries mean the thing itself was kept: the FIFO is still a FIFO and the link
        // still points to the device.
        EXPECT_EQ(entryAt(kept), before);
        // Also removes the kept entry, so that the next case gets the plain ".unreadable" name
        // again and not a numbered one.
        fs::remove_all(file.parent_path());
    }
    ::alarm(0);
}

TEST_F(Store, AKeptFileNeverReplacesAnEarlierOne) {
    const auto keptAs = [&](const std::string& suffix) { return fs::path(file.string() + ".unreadable" + suffix); };
    writeText(keptAs(""), "kept before");
    writeText(file, "{");
    {
        PreferencesStore store(file, never);
        store.set("times", false);
        ASSERT_TRUE(store.flush());
    }
    EXPECT_EQ(readText(keptAs("")), "kept before");
    EXPECT_EQ(readText(keptAs("-2")), "{");

    // The plain name and "-2" are already in use, so this fills the remaining names up to "-100".
    for (int n = 3; n <= 100; ++n) writeText(keptAs("-" + std::to_string(n)), "taken");
    writeText(file, "[");
    test::StandardErrorCapture errors;
    PreferencesStore store(file, never);
    store.set("times", false);
    EXPECT_FALSE(store.flush()) << "with every name taken nothing may replace the file";
    EXPECT_EQ(readText(file), "[");
    // Searches instead of comparing the whole text, because the line about the failed read comes
    // first.
    EXPECT_NE(errors.text().find("Velto could not save its preferences in " + file.string() +
                                 " (the file it could not read cannot be kept beside it: File exists).\n"),
              std::string::npos)
        << errors.text();
}

// A file as deep as the store reads whose indented form would be many times the bound.
TEST_F(Store, NoSaveIsLargerThanTheBound) {
    // The enclosing object is one level itself, so the arrays inside it may take one less than the
    // maximum.
    const int depth = preferences_text::maximumDepth - 1;
    // The 64 spare bytes hold the wrapping object and the "times" entry added later. With a bound
    // of 1048576 and 31 arrays the file has 1048519 bytes, and the 14 bytes of ,"times":false
    // still fit if no whitespace is added.
    std::string zeros;
    while (zeros.size() + 2 * depth + 64 < preferences_text::maximumBytes) zeros += "0,";
    zeros += "0";
    writeText(file, R"({"a":)" + std::string(depth, '[') + zeros + std::string(depth, ']') + "}");
    json deep;
    {
        PreferencesStore store(file, never);
        deep = store.value("a");
        ASSERT_FALSE(deep.is_null()) << "read";
        store.set("times", false);
        ASSERT_TRUE(store.flush());
    }
    EXPECT_LE(fs::file_size(file), preferences_text::maximumBytes);
    PreferencesStore again(file, never);
    EXPECT_EQ(again.value("a"), deep);
    EXPECT_EQ(again.value("times"), false);
}

// Temporary files of this store's exact pattern that saves killed before their end left.
std::vector<std::string> leftovers(const fs::path& file) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename();
        // For preferences.json this matches names that start with ".preferences.json.", so neither
        // the file nor a kept ".unreadable" one is counted.
        if (name.starts_with("." + file.filename().string() + ".")) names.push_back(name);
    }
    return names;
}

TEST_F(Store, LeftoversOfKilledSavesGoAtTheNextStartAndSave) {
    writeText(file, R"({"times": false})");
    ASSERT_NO_FATAL_FAILURE(test::saveKilledBeforeItsRename(file, "{}"));
    ASSERT_NO_FATAL_FAILURE(test::saveKilledBeforeItsRename(file, "{}"));
    // Two files show that each save picks its own temporary name and that the second did not clear
    // away the first.
    ASSERT_EQ(leftovers(file).size(), 2u);
    PreferencesStore store(file, never);
    EXPECT_TRUE(leftovers(file).empty()) << "at the start";

    // Killed while the store is already open, so only the coming save can remove this leftover.
    ASSERT_NO_FATAL_FAILURE(test::saveKilledBeforeItsRename(file, "{}"));
    ASSERT_EQ(leftovers(file).size(), 1u);
    store.set("names", false);
    ASSERT_TRUE(store.flush());
    EXPECT_TRUE(leftovers(file).empty()) << "at a save";
    EXPECT_EQ(onDisk(), (json{{"times", false}, {"names", false}}));
}

TEST_F(Store, TextsThatAreNotUTF8AreSavedWithReplacements) {
    PreferencesStore store(file, never);
    // A lone 0xE9 byte at the end is an incomplete UTF-8 sequence. It stands in both a key and a
    // value because both must be replaced.
    store.set("excludedApplications", json{{"caf\xe9", "Caf\xe9"}});
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(onDisk()["excludedApplications"], (json{{"caf\uFFFD", "Caf\uFFFD"}}));
}

TEST_F(Store, TheStandardStoreSavesPendingChangesAtExit) {
    // Runs in a child because the save under test happens during process exit.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A copy that is never released, as a program-wide controller would hold it.
        static auto* kept = new std::shared_ptr<PreferencesStore>(PreferencesStore::standard());
        (*kept)->set("mouse", false);
        // std::exit runs the exit handlers and static destructors, which _exit would skip. Status
        // 3 reports that the file was there before the exit began, in which case the test would
        // prove nothing about saving at exit.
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
    // A leading "~" or "~user" is expanded before the value is judged, and an unknown user falls
    // back like a relative path. In "~//cfg" the rest must not be joined as the absolute "/cfg",
    // since fs::path would then drop the home directory.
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
