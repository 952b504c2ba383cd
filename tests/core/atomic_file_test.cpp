/*
 * Runs whole-file saves, bounded reads and leftover cleanup against real files in a temporary
 * home. The save takes an optional callback that runs once the temporary file is written but
 * before the rename, and tests use it to look at the directory, or clean it, in mid-save. The
 * other way to stop there is a writer killed before its rename, which leaves a genuine temporary
 * file behind. Listing the target's siblings shows whether a temporary file exists.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/core/killed_save.h"
#include "tests/core/temporary_home.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::writeText;

constexpr fs::perms privateMode = fs::perms::owner_read | fs::perms::owner_write;

// Everything in the directory but `keep`.
std::vector<fs::path> othersIn(const fs::path& directory, const fs::path& keep) {
    // Paths are compared as text, so `keep` must be spelled with the same directory prefix as
    // `directory`. Subdirectories are listed but not entered, and the order is unspecified.
    std::vector<fs::path> others;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path() != keep) others.push_back(entry.path());
    }
    return others;
}

class AtomicFile : public ::testing::Test {
protected:
    test::TemporaryHome home;
    // Initialised from `home`, which must therefore stay declared first. Nothing exists at this
    // path until a test creates it.
    fs::path file = home.root() / "settings.json";
};

TEST_F(AtomicFile, CreatesAndReplacesWithTheGivenModeAndLeavesNothingBehind) {
    writeFileAtomically(file, "first", privateMode);
    EXPECT_EQ(readText(file), "first");
    // Changes the mode as well as the text, so keeping the replaced file's mode would fail the
    // check below.
    writeFileAtomically(file, "second, longer", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(readText(file), "second, longer");
    EXPECT_EQ(test::modeOf(file), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(othersIn(home.root(), file).empty());
}

TEST_F(AtomicFile, TheNewTextIsCompleteBeforeItBecomesVisible) {
    writeText(file, "old");
    const std::string text(100000, 'x');
    bool checked = false;
    writeFileAtomically(file, text, privateMode, [&] {
        EXPECT_EQ(readText(file), "old");
        const std::vector<fs::path> temporaries = othersIn(home.root(), file);
        // A fatal assertion leaves only the lambda, not the test. `checked` then stays false and
        // fails the test after the save. It also guards the indexing below.
        ASSERT_EQ(temporaries.size(), 1u);
        // A rename cannot cross file systems, so the temporary file has to be a sibling of the
        // target.
        EXPECT_EQ(temporaries[0].parent_path(), file.parent_path());
        EXPECT_EQ(readText(temporaries[0]), text);
        EXPECT_EQ(test::modeOf(temporaries[0]), privateMode);
        checked = true;
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(readText(file), text);
}

TEST_F(AtomicFile, AWriterKilledBeforeTheRenameLeavesTheOldFile) {
    writeText(file, "old");
    // A fatal failure inside the helper returns only from the helper; this wrapper ends the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(test::saveKilledBeforeItsRename(file, "new"));
    EXPECT_EQ(readText(file), "old");
}

TEST_F(AtomicFile, AFailedWriteChangesNothing) {
    EXPECT_THROW(writeFileAtomically(home.root() / "missing" / "file", "x", privateMode), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(home.root() / "missing"));

    // A directory in the way makes the rename fail after the text was written.
    fs::create_directories(file / "inside");
    try {
        writeFileAtomically(file, "x", privateMode);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        // The error names the file the caller asked for, not the temporary one.
        EXPECT_EQ(error.path1(), file);
    }
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_TRUE(othersIn(home.root(), file).empty()) << "the temporary file is removed";
}

TEST_F(AtomicFile, ReadsWholeRegularFilesUpToTheBoundAndNothingElse) {
    // A FIFO that blocked the read would end the test here instead of holding it.
    ::alarm(60);
    // The explicit length keeps the embedded NUL; without it the string would end after "a".
    const std::string text("a\0b\n", 4);
    writeText(file, text);
    fs::create_symlink(file, home.root() / "link");
    ASSERT_EQ(::mkfifo((home.root() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", home.root() / "zero");
    struct Case {
        const char* name;
        fs::path path;
        std::size_t maximumBytes;
        std::optional<std::string> contents;
        std::error_code error;
    };
    // The bound is inclusive: the 4-byte text is returned with a maximum of 4 and is too large
    // with 3.
    const Case cases[] = {
        {"a file", file, 4, text, {}},
        {"a link to a file", home.root() / "link", 4, text, {}},
        {"a byte too many", file, 3, std::nullopt, FileReadError::tooLarge},
        {"nothing", home.root() / "missing", 4, std::nullopt, std::error_code(ENOENT, std::system_category())},
        {"a directory", home.root(), 4, std::nullopt, FileReadError::notRegular},
        {"a FIFO", home.root() / "fifo", 4, std::nullopt, FileReadError::notRegular},
        {"an endless device", home.root() / "zero", 4, std::nullopt, FileReadError::notRegular},
    };
    for (const Case& c : cases) {
        // Starts as an error, so the successful cases pass only if the read clears it.
        std::error_code error = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(readWholeFile(c.path, c.maximumBytes, error), c.contents) << c.name;
        EXPECT_EQ(error, c.error) << c.name << ": " << error.message();
    }
    EXPECT_EQ(readWholeFile(file), text) << "the default bound";
    ::alarm(0);
}

// Removes only the hidden regular files of the writer's exact pattern for this file that
// no writer holds.
TEST_F(AtomicFile, RemovesOnlyLeftoverTemporariesOfThatFile) {
    writeText(file, "kept");
    // The kernel drops a process's locks when it dies, so this file is no longer held.
    ASSERT_NO_FATAL_FAILURE(test::saveKilledBeforeItsRename(file, "never renamed"));
    std::vector<fs::path> killed = othersIn(home.root(), file);
    ASSERT_EQ(killed.size(), 1u) << "the killed writer's temporary file";
    const fs::path made = home.root() / ".settings.json.AbC123";
    writeText(made, "left by an earlier writer");

    // Each name misses the pattern in one way: a suffix of 5, 7 or 10 characters instead of 6, a
    // hyphen in it, a missing or doubled leading dot, another separator, or another file's name.
    const fs::path lookAlikes[] = {
        home.root() / ".settings.json.AbC12",   home.root() / ".settings.json.AbC1234",
        home.root() / "settings.json.AbC123",   home.root() / ".settings.json.AbC-12",
        home.root() / ".settings.jsonXAbC123",  home.root() / ".other.json.AbC123",
        home.root() / "..settings.json.AbC123", home.root() / ".settings.json.unreadable",
    };
    for (const fs::path& name : lookAlikes) writeText(name, "not a temporary file");
    // From here the names fit the pattern, and only the file type or a lock protects the entry.
    const fs::path directory = home.root() / ".settings.json.Dir123";
    fs::create_directories(directory / "inside");
    const fs::path link = home.root() / ".settings.json.Lnk123";
    // Points at a regular file, so a type check that followed links would take it for one.
    fs::create_symlink(lookAlikes[0], link);
    const fs::path fifo = home.root() / ".settings.json.Ffo123";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One a writer is still working on.
    const fs::path held = home.root() / ".settings.json.Hld123";
    writeText(held, "being written");
    // An flock belongs to the open file description, so it conflicts even with another open in
    // this process. The descriptor must stay open until the cleanup has returned.
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    ::alarm(60);
    removeLeftoverTemporaries(file);
    ::alarm(0);
    ::close(holder);

    EXPECT_FALSE(fs::exists(killed[0]));
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(readText(file), "kept");
    for (const fs::path& name : lookAlikes) EXPECT_EQ(readText(name), "not a temporary file") << name;
    EXPECT_TRUE(fs::is_directory(directory / "inside"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(readText(held), "being written");
}

TEST_F(AtomicFile, ASaveUnderWayIsNotTakenForALeftover) {
    // If the cleanup deleted the temporary file here, the rename would have nothing to move and
    // the target would not read "new".
    writeFileAtomically(file, "new", privateMode, [&] { removeLeftoverTemporaries(file); });
    EXPECT_EQ(readText(file), "new");
}

}  // namespace
}  // namespace velto
