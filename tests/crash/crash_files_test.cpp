// The rules of the report directory: private, at most ten reports, nothing but reports
// ever counted or removed, and nothing written through an existing name.

#include "crash/crash_reports.h"
#include "tests/crash/crash_test_support.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <functional>

namespace velto {
// Forwards to CrashReports::prepareDirectory and returns the marker name it gives, so the set-up
// tests can check the clearing inside the test process, with no helper and no crash.
struct CrashReportsProbe {
    static std::string prepareDirectory(const std::filesystem::path& directory) {
        return CrashReports::prepareDirectory(directory);
    }
};
}  // namespace velto

namespace velto::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

// The third group must start with 4 and the fourth with 8, 9, A or B, as in a random (version 4)
// UUID, and hex letters must be upper case. MatchesRegex compares the whole name, so no text
// before or after the pattern is accepted.
const char* const reportName = "Velto-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.log";

// Gives a name that fits the report pattern, with n as twelve decimal digits: uuidName(2) is
// "Velto-00000000-0000-4000-8000-000000000002.log". The zero padding makes names sort in the order
// of n. Another suffix turns the result into a near miss.
std::string uuidName(int n, const char* suffix = ".log") {
    char name[64];
    std::snprintf(name, sizeof name, "Velto-00000000-0000-4000-8000-%012d%s", n, suffix);
    return name;
}

// Sets the modification time of an entry (of a link itself, not its target).
void age(const fs::path& path, int minutes) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    // A failed assertion here leaves this helper, not the calling test, which goes on with the
    // failure recorded.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A report directory with `count` reports, one minute apart; names newest first.
std::vector<std::string> addReports(const fs::path& directory, int count) {
    // Made even when count is 0, so that case tests an empty directory rather than a missing one.
    fs::create_directories(directory);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(uuidName(i));
        writeFile(directory / names.back(), "report " + std::to_string(i) + "\n");
        // Comes after the write, which would set a fresh time again. Report i becomes i + 1
        // minutes old, so names[9], ten minutes old, is the tenth newest.
        age(directory / names.back(), i + 1);
    }
    return names;
}

// Filters by the prefix alone, which is looser than the full report name, so a malformed leftover
// that starts with "Velto-" still shows up in the counts. Callers compare the result with sorted
// lists and pass it to std::includes, so they rely on entries giving sorted names.
std::vector<std::string> reportsIn(const fs::path& directory) {
    auto all = entries(directory);
    std::erase_if(all, [](const std::string& name) { return !name.starts_with("Velto-"); });
    return all;
}

// The mask belongs to the whole process and is inherited by child processes, so it is put back
// when the scope ends, even if an assertion leaves the test early.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

// Set-up alone: which reports stay and which one is the marker.

class Retention : public ::testing::TestWithParam<int> {};

TEST_P(Retention, KeepsTheTenNewestAndMarksTheTenth) {
    TemporaryDirectory state;
    const fs::path directory = reportsUnder(state.path());
    const int count = GetParam();
    auto names = addReports(directory, count);

    std::string marker = CrashReportsProbe::prepareDirectory(directory);

    // With 12 reports the marker is names[9], the oldest one that stays. With 0 or 9 there is
    // still room for a new report, so the marker is empty.
    EXPECT_EQ(marker, count >= 10 ? names[9] : "");
    // The names come newest first, so the first ten are the ones to keep: for 12 reports names[10]
    // and names[11] must be gone. Sorting brings them into the order reportsIn gives.
    std::vector<std::string> kept(names.begin(), names.begin() + std::min(count, 10));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(reportsIn(directory), kept);
}

// An empty directory, one report below the limit, exactly at it, and two above it, so that more
// than one removal is needed.
INSTANTIATE_TEST_SUITE_P(Counts, Retention, ::testing::Values(0, 9, 10, 12));

TEST(Retention, OnlyRealReportsAreCountedOrRemoved) {
    TemporaryDirectory state;
    const fs::path directory = reportsUnder(state.path());
    auto names = addReports(directory, 11);
    // Older than every report, so each would be the first to go if it were counted.
    const std::vector<std::string> decoys = {"Velto-not-a-uuid-at-all-0000000000000.log",
                                             uuidName(90, ".txt"),
                                             "velto" + uuidName(91).substr(5),
                                             uuidName(92) + ".bak",
                                             uuidName(93),
                                             uuidName(94),
                                             "notes.txt"};
    // The first four decoys are regular files whose names each miss the pattern in one way: no
    // UUID, another ending, a lower-case first letter, and text after ".log".
    writeFile(directory / decoys[0], "x");
    writeFile(directory / decoys[1], "x");
    writeFile(directory / decoys[2], "x");
    writeFile(directory / decoys[3], "x");
    // This decoy and the next have a perfectly good report name but are a directory and a symbolic
    // link, so a check of the name alone would count them.
    fs::create_directory(directory / decoys[4]);
    // The target does not exist yet, which a symbolic link allows; it is written just below.
    fs::create_symlink(directory / "notes.txt", directory / decoys[5]);
    writeFile(directory / decoys[6], "x");
    for (const auto& decoy : decoys) age(directory / decoy, 1000);

    // The seven decoys are 1000 minutes old against at most 11 for a report. Of the eleven reports
    // just names[10] is surplus, which leaves names[9] as the marker.
    EXPECT_EQ(CrashReportsProbe::prepareDirectory(directory), names[9]);

    auto left = entries(directory);
    EXPECT_THAT(left, Not(Contains(names[10])));
    for (const auto& decoy : decoys) EXPECT_THAT(left, Contains(decoy));
    EXPECT_EQ(left.size(), 10 + decoys.size());
}

TEST(Retention, CreatesMissingDirectoriesPrivately) {
    TemporaryDirectory state;
    // With a mask such as 077, a directory requested with mode 0777 would still come out as 0700
    // and the test would prove nothing. A mask of 0 lets the requested mode show.
    ScopedUmask open(0);
    const fs::path directory = state.path() / "deeper" / "velto" / "crashes";

    EXPECT_EQ(CrashReportsProbe::prepareDirectory(directory), "");
    EXPECT_EQ(permissions(directory), 0700u);
    // The parents made on the way must be private too, not just the last directory.
    EXPECT_EQ(permissions(state.path() / "deeper"), 0700u);
}

TEST(Retention, RefusesADirectoryThatIsNotARealOne) {
    TemporaryDirectory state;
    fs::create_directories(state.path() / "real");
    // One more than the limit, so clearing through the link would leave ten and show in the count
    // at the end.
    auto names = addReports(state.path() / "real", 11);
    fs::create_directory_symlink(state.path() / "real", state.path() / "linked");
    writeFile(state.path() / "file", "x");

    EXPECT_THROW(CrashReportsProbe::prepareDirectory(state.path() / "linked"), fs::filesystem_error);
    EXPECT_THROW(CrashReportsProbe::prepareDirectory(state.path() / "file"), fs::filesystem_error);
    EXPECT_EQ(reportsIn(state.path() / "real").size(), 11u);
}

// Through a crashing process.

class RetentionAfterCrash : public ::testing::TestWithParam<int> {};

// Two steps are checked together: the helper's set-up trims the directory to ten and picks the
// marker, then the crash adds a report and removes the marker. From 12, set-up drops names[10] and
// names[11], and the crash replaces names[9].
TEST_P(RetentionAfterCrash, TheNewReportTakesTheMarkersPlace) {
    TemporaryDirectory state;
    const fs::path directory = reportsUnder(state.path());
    const int count = GetParam();
    auto names = addReports(directory, count);

    HelperRun run = runHelper({"null"}, state.path());

    ASSERT_TRUE(run.endedBy(SIGSEGV));
    auto left = reportsIn(directory);
    // Comes to 10 for each count used: 9 old reports plus the new one. With 9 at the start there
    // is no marker and nothing is removed.
    EXPECT_EQ(left.size(), static_cast<size_t>(std::min(count, 9) + 1));
    for (int i = 0; i < count; ++i) {
        bool kept = std::find(left.begin(), left.end(), names[i]) != left.end();
        EXPECT_EQ(kept, i < 9 || count < 10) << names[i];
    }
    // Taking out the names known from before leaves the one the helper made up itself.
    std::erase_if(left,
                  [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_THAT(left[0], ::testing::MatchesRegex(reportName));
}

INSTANTIATE_TEST_SUITE_P(Counts, RetentionAfterCrash, ::testing::Values(9, 10, 12));

// Where the reports go when the disk is full: a small file system of its own, mounted in a
// mount namespace of this test process (the helper shares it), and filled up.
class FullFileSystem {
public:
    explicit FullFileSystem(const fs::path& at) : at_(at) {
        // Both a mount and a new mount namespace need privileges. Any step that fails leaves
        // mounted_ false, which the test turns into a skip. The namespace stays with the test
        // process after this object is gone.
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) return;
        // Must come before the mount: where "/" has shared propagation, the new file system would
        // otherwise also appear in the namespace the process came from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        // The mount hides whatever the directory held, so reports have to be added after it.
        mounted_ = mount("velto-full", at.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullFileSystem() {
        // A lazy unmount detaches the file system at once, even if something still holds a file
        // open in it.
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time.
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool mounted() const { return mounted_; }

    // Takes every byte left.
    void fill() {
        int fd = open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        // Whole blocks go first for speed, until a write fails; the single bytes below then use up
        // a rest too small for a block.
        while (write(fd, block.data(), block.size()) > 0) {}
        while (write(fd, "x", 1) > 0) {}
        close(fd);
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

struct FullDisk {
    const char* name;
    // Without a value the helper gets no "limit" argument and runs with the limit it inherits.
    std::optional<int> fileSizeLimit;  // in bytes, for the helper's files
    bool fullFileSystem;
    bool whole;  // the new report could be written whole
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FullDisk& c) { return out << c.name; }

class ReportOnAFullDisk : public ::testing::TestWithParam<FullDisk> {};

// Ten reports, so the oldest is the marker: it gives way only to a complete new report,
// and an empty or cut one is not kept in its place.
TEST_P(ReportOnAFullDisk, TheOldestReportGivesWayOnlyToACompleteOne) {
    const FullDisk& c = GetParam();
    TemporaryDirectory state;
    // Declared after state and so destroyed before it: the file system is unmounted before the
    // temporary directory beneath it is cleaned up.
    std::optional<FullFileSystem> small;
    if (c.fullFileSystem) {
        small.emplace(state.path());
        if (!small->mounted()) GTEST_SKIP() << "needs root to mount a small file system";
    }
    const fs::path directory = reportsUnder(state.path());
    auto names = addReports(directory, 10);
    if (small) {
        // The assertion inside fill only leaves fill, so this one is needed to stop the test when
        // the disk could not be filled.
        ASSERT_NO_FATAL_FAILURE(small->fill());
    }
    std::vector<std::string> arguments = {"null"};
    // Put in front of the action, as in "limit 200 null": the helper applies the limit to itself,
    // drops the two arguments and goes on with the rest. The test's own files are not limited.
    if (c.fileSizeLimit) arguments.insert(arguments.begin(), {"limit", std::to_string(*c.fileSizeLimit)});

    HelperRun run = runHelper(arguments, state.path());

    ASSERT_TRUE(run.endedBy(SIGSEGV)) << run.output;
    auto left = reportsIn(directory);
    std::vector<std::string> old = names;
    // names[9] is the marker, the one old report a complete new one may replace.
    if (c.whole) old.erase(old.begin() + 9);
    std::sort(old.begin(), old.end());
    std::vector<std::string> added;
    std::set_difference(left.begin(), left.end(), old.begin(), old.end(), std::back_inserter(added));
    EXPECT_TRUE(std::includes(left.begin(), left.end(), old.begin(), old.end())) << ::testing::PrintToString(left);
    // Catches both wrong outcomes: a marker that stayed beside a whole report makes two additions
    // instead of one, and a cut report left behind makes one instead of none. Both set algorithms
    // need the two lists sorted.
    ASSERT_EQ(added.size(), c.whole ? 1u : 0u) << ::testing::PrintToString(left);
    if (c.whole) {
        EXPECT_TRUE(readFile(directory / added[0]).ends_with("\n"));
    }
}

// The 1 MiB limit shows that a limit alone changes nothing. A limit of 0 refuses the first byte,
// while 200 lets the report begin and then stops it.
INSTANTIATE_TEST_SUITE_P(Cases, ReportOnAFullDisk,
                         ::testing::Values(FullDisk{"RoomEnough", std::nullopt, false, true},
                                           FullDisk{"RoomEnoughUnderAGenerousLimit", 1 << 20, false, true},
                                           FullDisk{"FullFileSystem", std::nullopt, true, false},
                                           FullDisk{"NoByteAllowed", 0, false, false},
                                           FullDisk{"CutAfterTheHeader", 200, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The set-up helper's output when the set-up failed: the one time-stamped log line, then
// its own word that no handler is there.
void expectFailureWithoutHandler(const HelperRun& setUp) {
    auto output = lines(setUp.output);
    // Stops here on any other number of lines, since the checks below index both.
    ASSERT_EQ(output.size(), 2u) << setUp.output;
    EXPECT_THAT(output[0], ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                                                   "crash_helper\\[" +
                                                   std::to_string(setUp.pid) +
                                                   "\\] Velto could not enable all local crash reports\\."));
    EXPECT_EQ(output[1], "no handler");
}

TEST(ReportDirectory, SymlinkedDirectoryFailsWithTheLogLineAndNoHandler) {
    TemporaryDirectory state;
    fs::create_directories(state.path() / "real");
    // The parent is a real directory, so the link is the last part of the path, and creating a
    // link does not create its parent.
    fs::create_directories(state.path() / "velto");
    fs::create_directory_symlink(state.path() / "real", reportsUnder(state.path()));

    expectFailureWithoutHandler(runHelper({"install"}, state.path()));

    // The same set-up followed by a real fault: the signal must still end the process, and nothing
    // may be written into the link's target.
    HelperRun crash = runHelper({"null"}, state.path());
    EXPECT_TRUE(crash.endedBy(SIGSEGV));
    EXPECT_TRUE(entries(state.path() / "real").empty());
}

// The helper runs as a user without a password entry, from a directory anyone may write
// to, so a relative report directory would be created there.
struct NoHome {
    const char* name;
    // No value means the variable is not set at all, which is a different case from an empty
    // string.
    std::optional<std::string> home;
    std::optional<std::string> stateHome;
};

std::ostream& operator<<(std::ostream& out, const NoHome& c) { return out << c.name; }

class WithoutAbsoluteHome : public ::testing::TestWithParam<NoHome> {};

// A user id that no password entry names.
uid_t userWithoutEntry() {
    uid_t id = 54321;
    while (getpwuid(id) != nullptr) ++id;
    return id;
}

TEST_P(WithoutAbsoluteHome, SetUpFailsWithTheLogLineAndNoHandler) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as a user without a password entry";
    const NoHome& c = GetParam();
    TemporaryDirectory work;
    // The helper's user must be able to create files here; otherwise the empty directory at the
    // end would prove nothing.
    fs::permissions(work.path(), fs::perms::all);
    auto setting = [](const char* name, const std::optional<std::string>& value) {
        // A missing value gives the bare "HOME", an empty one gives "HOME=", so the cases
        // NothingSet and EmptyHome stay distinct.
        return value ? std::string(name) + "=" + *value : std::string(name);
    };
    const uid_t user = userWithoutEntry();

    // The helper changes into the work directory before it gives up root, so a relative path would
    // resolve to a place this test looks at.
    HelperRun setUp = runHelperWith({"as", std::to_string(user), work.path().string(), "install"},
                                    {setting("HOME", c.home), setting("XDG_STATE_HOME", c.stateHome)});

    expectFailureWithoutHandler(setUp);
    EXPECT_TRUE(entries(work.path()).empty());
}

// "~/state" counts as relative as well: the shell expands a tilde, file system calls do not.
INSTANTIATE_TEST_SUITE_P(Environments, WithoutAbsoluteHome,
                         ::testing::Values(NoHome{"NothingSet", std::nullopt, std::nullopt},
                                           NoHome{"EmptyHome", "", std::nullopt},
                                           NoHome{"RelativeHome", "home/user", std::nullopt},
                                           NoHome{"RelativeStateHome", std::nullopt, "state"},
                                           NoHome{"TildeStateHome", std::nullopt, "~/state"}),
                         [](const auto& info) { return std::string(info.param.name); });

class Permissions : public ::testing::TestWithParam<bool> {};

TEST_P(Permissions, DirectoryIsPrivateAndTheReportOwnerOnly) {
    TemporaryDirectory state;
    const fs::path directory = reportsUnder(state.path());
    // When the directory already exists it starts open to others, so set-up has to tighten it to
    // 0700 and not merely create it that way.
    if (GetParam()) {
        fs::create_directories(directory);
        fs::permissions(directory, fs::perms(0755));
    }

    HelperRun run = runHelper({"null"}, state.path());

    ASSERT_TRUE(run.endedBy(SIGSEGV));
    EXPECT_EQ(permissions(directory), 0700u);
    auto reports = reportsIn(directory);
    ASSERT_EQ(reports.size(), 1u);
    // The helper clears its umask at the start, so this is the mode the report was created with
    // and not a product of the tester's mask.
    EXPECT_EQ(permissions(directory / reports[0]), 0600u);
}

INSTANTIATE_TEST_SUITE_P(DirectoryExisted, Permissions, ::testing::Bool());

// The handler installed directly, with names the test chooses.

struct ExistingName {
    const char* name;
    bool file;     // a file of the report's name is there before the crash
    bool symlink;  // a symbolic link of the report's name to another file is
    // Handed to the handler as the name to remove after a complete report; an empty string stands
    // for none.
    const char* marker;
};

std::ostream& operator<<(std::ostream& out, const ExistingName& c) { return out << c.name; }

class ReportName : public ::testing::TestWithParam<ExistingName> {};

TEST_P(ReportName, AnExistingNameIsNeverWrittenThrough) {
    const ExistingName& c = GetParam();
    TemporaryDirectory state;
    const fs::path directory = state.path();
    const std::string report = uuidName(1);
    writeFile(directory / "other.txt", "other\n");
    writeFile(directory / uuidName(2), "marked\n");
    if (c.file) writeFile(directory / report, "earlier\n");
    if (c.symlink) fs::create_symlink(directory / "other.txt", directory / report);

    HelperRun run = runHelper({"direct", directory.string(), report, c.marker}, state.path());

    EXPECT_TRUE(run.endedBy(SIGSEGV));
    // Expected in every case: a name already taken does not make the installation fail, and the
    // clash matters only when the report is to be created at the crash.
    EXPECT_EQ(run.output, "installed\n");
    EXPECT_EQ(readFile(directory / "other.txt"), "other\n");
    // A taken name means no report at all, so neither the earlier file nor the link's target may
    // change.
    const bool written = !c.file && !c.symlink;
    if (c.file) {
        EXPECT_EQ(readFile(directory / report), "earlier\n");
    }
    if (c.symlink) {
        EXPECT_TRUE(fs::is_symlink(directory / report));
    }
    if (written) {
        // "Header\n" is the text the helper passes for this action; the handler's own lines must
        // follow it directly.
        EXPECT_TRUE(readFile(directory / report).starts_with("Header\nBuild ID: "));
    }
    // The marked file goes only if a report was written and the marker names it. For
    // "FileOfThatName" nothing is written, so it stays; for "Velto-gone.log" the report is
    // written, but the marker names another file.
    const bool markerRemoved = written && std::string(c.marker) == uuidName(2);
    EXPECT_EQ(fs::exists(directory / uuidName(2)), !markerRemoved);
}

// The marker is a plain pointer, so the cases spell out the value of uuidName(2) as a literal; a
// pointer into the temporary string it returns would dangle.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportName,
    ::testing::Values(ExistingName{"FileOfThatName", true, false, "Velto-00000000-0000-4000-8000-000000000002.log"},
                      ExistingName{"SymlinkOfThatName", false, true, "Velto-00000000-0000-4000-8000-000000000002.log"},
                      ExistingName{"FreshNameRemovesTheMarker", false, false,
                                   "Velto-00000000-0000-4000-8000-000000000002.log"},
                      ExistingName{"EmptyMarkerRemovesNothing", false, false, ""},
                      ExistingName{"MissingMarkerIsNoError", false, false, "Velto-gone.log"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadDirectory {
    const char* name;
    // Returns the path to install into, or an empty path when the case cannot be built, which the
    // test takes as a skip.
    std::function<fs::path(const fs::path&)> make;  // builds it under a temporary directory
};

std::ostream& operator<<(std::ostream& out, const BadDirectory& c) { return out << c.name; }

class InstallFailure : public ::testing::TestWithParam<BadDirectory> {};

TEST_P(InstallFailure, LeavesTheSignalToItsDefault) {
    TemporaryDirectory state;
    fs::path directory = GetParam().make(state.path());
    if (directory.empty()) GTEST_SKIP() << "needs root to give a directory to another user";

    HelperRun run = runHelper({"direct", directory.string(), uuidName(1), ""}, state.path());

    EXPECT_TRUE(run.endedBy(SIGSEGV));
    EXPECT_EQ(run.output, "failed\n");
    // Looks into the directory behind the link, or the one owned by another user, where a report
    // would end up if the installation had gone through.
    EXPECT_FALSE(fs::exists(state.path() / "real" / uuidName(1)));
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallFailure,
                         ::testing::Values(BadDirectory{"Missing", [](const fs::path& p) { return p / "missing"; }},
                                           BadDirectory{"Symlink",
                                                        [](const fs::path& p) {
                                                            fs::create_directory(p / "real");
                                                            fs::create_directory_symlink(p / "real", p / "link");
                                                            return p / "link";
                                                        }},
                                           BadDirectory{"RegularFile",
                                                        [](const fs::path& p) {
                                                            writeFile(p / "file", "x");
                                                            return p / "file";
                                                        }},
                                           BadDirectory{"OwnedByAnotherUser",
                                                        [](const fs::path& p) {
                                                            // Only root may give a directory away. The helper
                                                            // then runs as root too, so permission bits would
                                                            // not stop it and the refusal has to come from the
                                                            // owner check.
                                                            if (geteuid() != 0) return fs::path();
                                                            fs::create_directory(p / "real");
                                                            if (chown((p / "real").c_str(), 65534, 65534) != 0)
                                                                return fs::path();
                                                            return p / "real";
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstallTwice, TheSecondCallChangesNothing) {
    TemporaryDirectory state;
    HelperRun run = runHelper({"twice"}, state.path());

    EXPECT_TRUE(run.endedBy(SIGSEGV));
    // The second call names a directory that does not exist, which would fail as a first
    // installation. It still returns true, because a handler is already in place.
    EXPECT_EQ(run.output, "handler\ntrue\n");
    auto reports = reportsIn(reportsUnder(state.path()));
    ASSERT_EQ(reports.size(), 1u);
    // The first header is still in use; had the second call taken effect, the report would begin
    // with "Other".
    EXPECT_TRUE(readFile(reportsUnder(state.path()) / reports[0]).starts_with("Velto crash report\n"));
}

}  // namespace
}  // namespace velto::test
