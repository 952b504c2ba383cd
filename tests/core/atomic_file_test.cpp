/*
 * Tests writeFileAtomically and readWholeFile on real files in a temporary home. A write puts the
 * text into a temporary file beside the target, runs an optional hook and then renames the
 * temporary file over the target. The tests use that hook to look at the directory, or to kill the
 * writer, at the last moment before the new text becomes visible.
 */
#include "core/atomic_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/core/temporary_home.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::writeText;

constexpr fs::perms privateMode = fs::perms::owner_read | fs::perms::owner_write;

// Everything in the directory but `keep`.
std::vector<fs::path> othersIn(const fs::path& directory, const fs::path& keep) {
    // Finds temporary files without knowing how they are named.
    std::vector<fs::path> others;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path() != keep) others.push_back(entry.path());
    }
    return others;
}

// The path is built from home, so home has to be declared first. The file itself does not exist
// until a test writes it.
class AtomicFile : public ::testing::Test {
protected:
    test::TemporaryHome home;
    fs::path file = home.root() / "settings.json";
};

TEST_F(AtomicFile, CreatesAndReplacesWithTheGivenModeAndLeavesNothingBehind) {
    writeFileAtomically(file, "first", privateMode);
    EXPECT_EQ(readText(file), "first");
    // The mode comes from this call and is not carried over from the file being replaced.
    writeFileAtomically(file, "second, longer", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(readText(file), "second, longer");
    EXPECT_EQ(test::modeOf(file), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(othersIn(home.root(), file).empty());
}

TEST_F(AtomicFile, TheNewTextIsCompleteBeforeItBecomesVisible) {
    writeText(file, "old");
    const std::string text(100000, 'x');
    // A failed ASSERT leaves only the lambda, and a hook that never ran would check nothing; the
    // flag shows that it ran to its end.
    bool checked = false;
    writeFileAtomically(file, text, privateMode, [&] {
        EXPECT_EQ(readText(file), "old");
        const std::vector<fs::path> temporaries = othersIn(home.root(), file);
        ASSERT_EQ(temporaries.size(), 1u);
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
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGKILL cannot be caught, so the child gets no chance to clean up. If it survives the hook
    // it exits normally, and the WIFSIGNALED check fails.
    if (child == 0) {
        writeFileAtomically(file, "new", privateMode, [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(readText(file), "old");
}

TEST_F(AtomicFile, AFailedWriteChangesNothing) {
    EXPECT_THROW(writeFileAtomically(home.root() / "missing" / "file", "x", privateMode), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(home.root() / "missing"));

    // A directory in the way makes the rename fail after the text was written.
    fs::create_directories(file / "inside");
    // Caught by hand rather than with EXPECT_THROW, to check that the error names the target and
    // not the temporary file.
    try {
        writeFileAtomically(file, "x", privateMode);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), file);
    }
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_TRUE(othersIn(home.root(), file).empty()) << "the temporary file is removed";
}

TEST_F(AtomicFile, ReadsWholeFilesAndNothingElse) {
    // The length is given because a string built from the bare literal would end at the NUL,
    // leaving just "a".
    const std::string text("a\0b\n", 4);
    writeText(file, text);
    EXPECT_EQ(readWholeFile(file), text);
    EXPECT_EQ(readWholeFile(home.root() / "missing"), std::nullopt);
    EXPECT_EQ(readWholeFile(home.root()), std::nullopt) << "a directory";
}

}  // namespace
}  // namespace velto
