/*
 * Checks launch at login from the bottom up: the autostart file's path, text and reading, then the
 * item that decides when to write it, then the test for whether a program is the installed one.
 * The item reaches the entry through a read and a write function, so one group of tests hands it
 * fakes that count writes and another the real file functions. Its other input is the stored key
 * loginDefaultApplied, which records that the default or the user has already decided. Tests of
 * the decision therefore look at both the entry and the key, since a write without the key would
 * be repeated at a later start.
 */
#include "core/login_item.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/core/temporary_home.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readText;
using test::writeText;

// With this delay a changed key stays in memory until something flushes the store, which is what
// lets savedKey() tell a flushed key from one that was merely set.
constexpr auto never = test::noDelayedSave;

// Compared byte for byte with desktopEntry() and with the written file, so a change to the entry's
// text has to be made here too. It has no hiding line and so reads as enabled.
const char* const kEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Velto\n"
    "TryExec=/usr/bin/velto\n"
    "Exec=/usr/bin/velto --login\n"
    "Icon=com.quorvane.Velto\n"
    "Terminal=false\n"
    "StartupNotify=false\n";

// On and off share one text, so the label alone does not tell them apart; just the unavailable
// state has its own wording.
TEST(LoginStateTest, Labels) {
    EXPECT_EQ(label(LoginState::enabled), "Launch at login");
    EXPECT_EQ(label(LoginState::disabled), "Launch at login");
    EXPECT_EQ(label(LoginState::unavailable), "Launch at login unavailable");
}

class AutostartEntry : public ::testing::Test {
protected:
    // Declared before entry, whose initializer calls home.config().
    test::TemporaryHome home;
    fs::path entry = home.config() / "autostart" / "com.quorvane.Velto.desktop";
};

TEST_F(AutostartEntry, LiesUnderTheConfigurationDirectory) {
    EXPECT_EQ(autostartEntryPath(), entry);
    // A relative XDG_CONFIG_HOME is ignored, not resolved against the working directory; the path
    // falls back to .config in the home directory.
    test::ScopedEnvironment relative("XDG_CONFIG_HOME", "config");
    EXPECT_EQ(autostartEntryPath(), home.root() / ".config/autostart/com.quorvane.Velto.desktop");
}

TEST_F(AutostartEntry, ReadsWhetherItHidesItself) {
    struct Case {
        std::string text;
        LoginState state;
    };
    // An entry is off when one whole line, trimmed of Unicode blanks and compared without case, is
    // hidden=true or x-gnome-autostart-enabled=false. So "  Hidden=True \t" counts, while
    // "Hidden=true # off" and a key with blanks around its equals sign do not. No section header
    // is needed, and an empty file is on. Malformed UTF-8 anywhere makes the entry unavailable,
    // even after a line that hides it. Texts holding U+0000 are built with an explicit length,
    // such as 10 + 1 + 1 + 11 = 23 bytes, because a plain literal would end at the zero.
    const Case cases[] = {
        {kEntry, LoginState::enabled},
        {"", LoginState::enabled},
        {"anything at all", LoginState::enabled},
        {std::string(kEntry) + "  Hidden=True \t\n", LoginState::disabled},
        {"HIDDEN=TRUE", LoginState::disabled},
        {"[Desktop Entry]\r\nHidden=true\r\n", LoginState::disabled},
        {"\xC2\xA0hidden=true\xE2\x80\x83", LoginState::disabled},    // no-break and em space
        {"Name=Velto\xC2\x85hidden=true", LoginState::disabled},      // next line
        {"Name=Velto\xE2\x80\xA8hidden=true", LoginState::disabled},  // line separator
        {"X-GNOME-Autostart-enabled=false\n", LoginState::disabled},
        {"x-gnome-autostart-enabled = false\n", LoginState::enabled},
        {"Hidden=false\n", LoginState::enabled},
        {"# Hidden=true\n", LoginState::enabled},
        {"Hidden=true # off\n", LoginState::enabled},
        {"Name=\xC3\xA9t\xC3\xA9\n", LoginState::enabled},
        {std::string("Name=Velto\0\nHidden=true", 23), LoginState::disabled},
        {std::string("Hidden=true\0", 12), LoginState::enabled},        // U+0000 is part of the line
        {std::string("\0\xFF", 2), LoginState::unavailable},            // read past U+0000
        {"Name=Velto\xE2\x80\xA9hidden=true", LoginState::disabled},    // paragraph separator
        {"Name=Velto\x0Bhidden=true", LoginState::disabled},            // line tabulation
        {"\xE3\x80\x80hidden=true\xE3\x80\x80", LoginState::disabled},  // ideographic space
        {"\xE1\x9A\x80Hidden=true\xE2\x80\xAF", LoginState::disabled},  // ogham and narrow no-break space
        {"\xE2\x80\x8BHidden=true", LoginState::enabled},               // zero width space is no blank
        {"\xEF\xBB\xBFHidden=true", LoginState::enabled},               // nor is a byte order mark
        {"H\u0130DDEN=TRUE", LoginState::enabled},                      // İ lowers to i and a combining dot above
        {"X-GNOME-AUTOSTART-ENABLED=FALSE", LoginState::disabled},
        {"Name=\xEF\xBF\xBE\nHidden=true", LoginState::disabled},  // a noncharacter is well-formed
        {"Name=Velto\xFF\n", LoginState::unavailable},
        {"Name=\xC3\n", LoginState::unavailable},
        {"Hidden=true\n\xE2\x80", LoginState::unavailable},        // cut short at the end
        {"Name=\xED\xA0\x80\n", LoginState::unavailable},          // an encoded surrogate
        {"Name=\xC0\xAF\n", LoginState::unavailable},              // an overlong form
        {"Name=\xF4\x90\x80\x80\n", LoginState::unavailable},      // beyond U+10FFFF
        {"Name=\xF8\x88\x80\x80\x80\n", LoginState::unavailable},  // a five-byte form
    };
    for (const Case& c : cases) {
        writeText(entry, c.text);
        EXPECT_EQ(readAutostartEntry(entry), c.state) << c.text;
    }
    // The file has to go before create_directories can put a directory at the same path. The two
    // results differ on purpose: a missing entry is an ordinary "off", but something there that
    // can't be read is unavailable, and applyDefault() treats that as undecided.
    fs::remove(entry);
    EXPECT_EQ(readAutostartEntry(entry), LoginState::disabled) << "no file";
    fs::create_directories(entry);
    EXPECT_EQ(readAutostartEntry(entry), LoginState::unavailable) << "a directory in its place";
}

TEST_F(AutostartEntry, WritingOnCreatesTheFixedTextAndOffRemovesIt) {
    EXPECT_EQ(desktopEntry(), kEntry);
    writeAutostartEntry(true, entry);
    EXPECT_EQ(readText(entry), kEntry);
    EXPECT_EQ(readAutostartEntry(entry), LoginState::enabled);

    // Starts from an entry that hides itself, because adding the fixed text to it would leave the
    // Hidden line in force and the entry off.
    writeText(entry, "[Desktop Entry]\nHidden=true\n");
    writeAutostartEntry(true, entry);
    EXPECT_EQ(readText(entry), kEntry) << "a hiding entry is replaced";

    // Off means that the file is gone, not that it gains a Hidden line. The second call finds
    // nothing to remove and must still succeed, as the user may have deleted the entry by hand.
    writeAutostartEntry(false, entry);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_NO_THROW(writeAutostartEntry(false, entry)) << "nothing to remove";
}

TEST_F(AutostartEntry, AFailedWriteThrowsAndLeavesNoEntry) {
    // With a regular file at the configuration directory's path, the autostart directory can't be
    // created below it. The write must report this by throwing, and must not clear the obstacle
    // out of its way.
    writeText(home.config(), "a file where the directory belongs");
    EXPECT_THROW(writeAutostartEntry(true, entry), fs::filesystem_error);
    EXPECT_EQ(readText(home.config()), "a file where the directory belongs");
}

// A login item on fake entry functions, counting the writes.
struct FakeEntry {
    LoginState state = LoginState::disabled;
    bool failWrites = false;
    // Holds the successful writes in order, true for on; a write that fails throws before it is
    // recorded.
    std::vector<bool> writes;
};

// The items made here call back into the fixture through this, so a test can change fake after
// making an item and the item sees it. An item must not outlive its fixture.
class LoginItemTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    fs::path storeFile = home.preferences();
    std::shared_ptr<PreferencesStore> store = std::make_shared<PreferencesStore>(storeFile, never);
    FakeEntry fake;

    // hasEntry is passed apart from the state because a disabled state has two causes: no file,
    // where the default may be applied, and a file that hides itself, where it may not.
    LoginItem item(bool installed, bool hasEntry = false) {
        return LoginItem(
            installed, store, hasEntry, [this] { return fake.state; },
            [this](bool on) {
                if (fake.failWrites) {
                    throw fs::filesystem_error("write", std::make_error_code(std::errc::read_only_file_system));
                }
                fake.writes.push_back(on);
                fake.state = on ? LoginState::enabled : LoginState::disabled;
            });
    }
    // The key as saved to the file, so a missing flush shows.
    json savedKey() const {
        // A missing file and a file without the key both give null, so null means that nothing was
        // recorded on disk.
        if (!fs::exists(storeFile)) return nullptr;
        return test::readJson(storeFile).value("loginDefaultApplied", json());
    }
};

// Outside the installed location the entry's own state is masked, whatever it is.
TEST_F(LoginItemTest, StateIsTheEntrysOnlyWhenInstalled) {
    for (LoginState state : {LoginState::enabled, LoginState::disabled, LoginState::unavailable}) {
        fake.state = state;
        EXPECT_EQ(item(true).state(), state);
        EXPECT_EQ(item(false).state(), LoginState::unavailable);
    }
}

TEST_F(LoginItemTest, TheDefault) {
    // One start of the program: what is stored and what the entry looks like, then the writes and
    // the saved key expected after applyDefault(). A null storedKey leaves the key unset.
    struct Case {
        const char* name;
        bool installed;
        json storedKey;
        LoginState state;
        bool hasEntry;
        bool failWrites;
        std::vector<bool> writes;
        json savedKey;
    };
    // The key is saved once the matter is settled, either by a successful write or by finding a
    // readable entry, on or hidden. A failed write or an unreadable entry leaves it unset, so that
    // a later start tries again. In "already applied" the saved key is null because the key was
    // set in memory without a flush, and applyDefault() returns without saving it. A key of
    // another type, such as "yes", counts as not applied.
    const Case cases[] = {
        {"not installed", false, nullptr, LoginState::disabled, false, false, {}, nullptr},
        {"already applied", true, true, LoginState::disabled, false, false, {}, nullptr},
        {"first start without an entry", true, nullptr, LoginState::disabled, false, false, {true}, true},
        {"a key that is not a Boolean", true, "yes", LoginState::disabled, false, false, {true}, true},
        {"the write fails", true, nullptr, LoginState::disabled, false, true, {}, nullptr},
        {"an entry that hides itself", true, nullptr, LoginState::disabled, true, false, {}, true},
        {"an entry that is on", true, nullptr, LoginState::enabled, true, false, {}, true},
        {"an unreadable entry", true, nullptr, LoginState::unavailable, true, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(storeFile);
        // Replaced before item() is called, since item() passes on the store that the fixture
        // holds at that moment.
        store = std::make_shared<PreferencesStore>(storeFile, never);
        if (!c.storedKey.is_null()) store->set("loginDefaultApplied", c.storedKey);
        fake = FakeEntry{c.state, c.failWrites, {}};
        LoginItem login = item(c.installed, c.hasEntry);
        if (c.failWrites) {
            EXPECT_THROW(login.applyDefault(), fs::filesystem_error);
        } else {
            EXPECT_NO_THROW(login.applyDefault());
        }
        EXPECT_EQ(fake.writes, c.writes);
        EXPECT_EQ(savedKey(), c.savedKey);
    }
}

TEST_F(LoginItemTest, TheDefaultIsAppliedOnce) {
    item(true).applyDefault();
    // Both items share the store, so the second finds the key that the first recorded. Without it,
    // a disabled state and no entry would look like a first start and turn launch at login on
    // again.
    fake.state = LoginState::disabled;  // the user removed the entry by hand
    item(true).applyDefault();
    EXPECT_EQ(fake.writes, std::vector<bool>{true});
}

TEST_F(LoginItemTest, SetSwitchesAndRecordsTheDecision) {
    LoginItem login = item(true, true);
    login.set(false);
    EXPECT_EQ(fake.writes, std::vector<bool>{false});
    // The key says that a decision was made, not which one: it is true even after switching off.
    // That is what keeps the following applyDefault() from undoing the choice.
    EXPECT_EQ(savedKey(), true) << "saved at once, whatever was chosen";
    login.applyDefault();
    EXPECT_EQ(fake.writes, std::vector<bool>{false}) << "the user decided";
}

// The write has to come before the key; recorded first, a failed attempt would pass for a decision
// and block the default later.
TEST_F(LoginItemTest, AFailedSetPassesTheErrorOnAndRecordsNothing) {
    fake.failWrites = true;
    EXPECT_THROW(item(true).set(true), fs::filesystem_error);
    EXPECT_EQ(savedKey(), nullptr);
}

TEST_F(LoginItemTest, SetOutsideTheInstalledLocationFailsWithoutWritePermission) {
    // Caught by hand because EXPECT_THROW checks the type alone, and the error code matters here
    // too.
    try {
        item(false).set(true);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
    }
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_EQ(savedKey(), nullptr);
    // savedKey() sees just the file, so the store is asked as well, in case the key was set
    // without a flush.
    EXPECT_TRUE(store->value("loginDefaultApplied").is_null());
}

// The item on the real entry functions, as LoginItem::system binds them.
class InstalledLoginItem : public ::testing::Test {
protected:
    test::TemporaryHome home;
    // Relies on home being constructed first, as autostartEntryPath() follows the environment that
    // home sets up.
    fs::path entry = autostartEntryPath();
    std::shared_ptr<PreferencesStore> store = std::make_shared<PreferencesStore>(home.preferences(), never);

    // Looks for the entry anew at each call, so every call stands for another start of the
    // program.
    LoginItem item() {
        return LoginItem(
            true, store, fs::exists(entry), [this] { return readAutostartEntry(entry); },
            [this](bool on) { writeAutostartEntry(on, entry); });
    }
    // Reads the store's own view, unlike savedKey() above, so a key that is not yet on disk counts
    // as well.
    json key() { return store->value("loginDefaultApplied"); }
};

TEST_F(InstalledLoginItem, FirstStartWithoutAnEntryTurnsLaunchAtLoginOn) {
    item().applyDefault();
    EXPECT_EQ(readText(entry), kEntry);
    EXPECT_EQ(key(), true);
}

TEST_F(InstalledLoginItem, AnEntryTheUserHidWithCapitalsAndBlanksStaysOff) {
    const std::string hidden = "[Desktop Entry]\nName=Velto\n \tHidden=True  \n";
    writeText(entry, hidden);
    // The hidden entry counts as the user's decision: applyDefault() leaves its bytes alone but
    // records the key. An explicit set(true) may then replace the whole file, and the same item
    // reports the new state because state() reads the entry again.
    LoginItem login = item();
    EXPECT_EQ(login.state(), LoginState::disabled);
    login.applyDefault();
    EXPECT_EQ(readText(entry), hidden);
    EXPECT_EQ(key(), true);
    login.set(true);
    EXPECT_EQ(readText(entry), kEntry);
    EXPECT_EQ(login.state(), LoginState::enabled);
}

TEST_F(InstalledLoginItem, AnEntryThatIsNotUTF8IsLeftAloneAndTriedAgainLater) {
    // A lone 0xF6 byte is not valid UTF-8, so the state is unavailable and the default stays open:
    // no write and no key. Once the file is gone, the next item finds no entry and applies the
    // default.
    writeText(entry, "Name=Velt\xF6\n");
    item().applyDefault();
    EXPECT_EQ(readText(entry), "Name=Velt\xF6\n");
    EXPECT_TRUE(key().is_null());
    fs::remove(entry);
    item().applyDefault();
    EXPECT_EQ(readText(entry), kEntry) << "the next start applies it";
    EXPECT_EQ(key(), true);
}

TEST_F(InstalledLoginItem, TurningOffWithoutAnEntrySucceeds) {
    // Having nothing to remove is no failure, and the choice is still recorded, so the default
    // won't turn launch at login on afterwards.
    item().set(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(key(), true);
}

// The paths cover one link, a chain of two, a linked directory and a "..". A copy with the same
// content is not the installed program, because the resolved path decides and not the bytes.
// Dangling and missing paths give false instead of throwing.
TEST(InstalledLocationTest, SymbolicLinksAreResolvedBeforeTheComparison) {
    test::TemporaryHome home;
    const fs::path installed = home.root() / "libexec" / "velto-binary";
    writeText(installed, "binary");
    fs::create_directories(home.root() / "bin");
    fs::create_symlink(installed, home.root() / "bin" / "velto");
    fs::create_symlink(home.root() / "bin" / "velto", home.root() / "chain");
    fs::create_directory_symlink(home.root() / "libexec", home.root() / "linked-libexec");
    writeText(home.root() / "copy", "binary");
    fs::create_symlink(home.root() / "copy", home.root() / "to-copy");
    fs::create_symlink(home.root() / "missing", home.root() / "dangling");

    EXPECT_TRUE(resolvesTo(installed, installed));
    EXPECT_TRUE(resolvesTo(home.root() / "bin" / "velto", installed));
    EXPECT_TRUE(resolvesTo(home.root() / "chain", installed));
    EXPECT_TRUE(resolvesTo(home.root() / "linked-libexec" / "velto-binary", installed));
    EXPECT_TRUE(resolvesTo(home.root() / "bin" / ".." / "libexec" / "velto-binary", installed));
    EXPECT_FALSE(resolvesTo(home.root() / "to-copy", installed));
    EXPECT_FALSE(resolvesTo(home.root() / "dangling", installed));
    EXPECT_FALSE(resolvesTo(home.root() / "nothing", installed));
}

TEST(SystemLoginItemTest, ATestProgramIsNotInstalled) {
    test::TemporaryHome home;
    // The entry is there and on, so the unavailable state below can come only from the test
    // program not being the installed one. Then applyDefault() does nothing quietly, while set()
    // throws, even for switching off.
    writeText(autostartEntryPath(), kEntry);
    LoginItem login = LoginItem::system();
    EXPECT_FALSE(login.installed());
    EXPECT_TRUE(login.hasEntry());
    EXPECT_EQ(login.state(), LoginState::unavailable);
    login.applyDefault();
    EXPECT_THROW(login.set(false), fs::filesystem_error);
    EXPECT_EQ(readText(autostartEntryPath()), kEntry) << "nothing touched";
}

}  // namespace
}  // namespace velto
