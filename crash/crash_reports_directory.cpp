// Where the crash reports lie, and keeping that directory private and small.

#include "crash/crash_reports.h"

#include "crash/crash_reports_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace velto {
namespace {

namespace fs = std::filesystem;

constexpr size_t keptReports = 10;

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The home directory of `user`, or of the current user when it is empty: $HOME for the
// current user, else the password entry. Only an absolute path counts: a relative one
// would put the reports wherever the program happens to be started.
std::optional<std::string> homeOf(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
    }
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error = user.empty() ? getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)
                             : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return std::string(found->pw_dir);
}

// XDG_STATE_HOME when it holds an absolute path ("/..." or "~..."), tilde expanded.
std::optional<fs::path> stateHome() {
    const char* value = std::getenv("XDG_STATE_HOME");
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (text.starts_with("/")) return fs::path(text);
    if (!text.starts_with("~")) return std::nullopt;
    size_t slash = text.find('/');
    auto home = homeOf(text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
    if (!home) return std::nullopt;  // "~user" of an unknown user, or no home: not a usable path
    return fs::path(*home + (slash == std::string::npos ? std::string() : text.substr(slash)));
}

// mkdir -p, each missing directory created with owner-only access.
void createDirectories(const fs::path& directory) {
    fs::path prefix;
    for (const auto& component : directory) {
        prefix /= component;
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) fail("create crash report directory", prefix, errno);
    }
}

struct Report {
    std::string name;
    struct timespec modified;
};

bool newer(const Report& a, const Report& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
    return a.modified.tv_nsec > b.modified.tv_nsec;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

// The regular files named like reports, not symbolic links; entries whose status cannot
// be read are skipped.
std::vector<Report> listReports(DIR* listing, const fs::path& directory) {
    std::vector<Report> reports;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) fail("list crash report directory", directory, errno);
            return reports;
        }
        if (!crash_text::isReportName(entry->d_name)) continue;
        struct stat status;
        if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        reports.push_back({entry->d_name, status.st_mtim});
    }
}

}  // namespace

fs::path CrashReports::directory() {
    std::optional<fs::path> base = stateHome();
    if (!base) {
        if (auto home = homeOf("")) base = fs::path(*home) / ".local" / "state";
    }
    if (!base) return {};
    return *base / "velto" / "crashes";
}

std::string CrashReports::prepareDirectory(const fs::path& directory) {
    createDirectories(directory);
    struct stat status;
    if (lstat(directory.c_str(), &status) != 0) fail("inspect crash report directory", directory, errno);
    if (!S_ISDIR(status.st_mode)) fail("crash report directory", directory, EACCES);

    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("list crash report directory", directory, errno);
    DirectoryHandle listing(fdopendir(fd));
    if (!listing) {
        int error = errno;
        close(fd);
        fail("list crash report directory", directory, error);
    }
    std::vector<Report> reports = listReports(listing.get(), directory);
    std::sort(reports.begin(), reports.end(), newer);
    for (size_t i = keptReports; i < reports.size(); ++i) {
        if (unlinkat(dirfd(listing.get()), reports[i].name.c_str(), 0) != 0) {
            fail("remove old crash report", directory / reports[i].name, errno);
        }
    }
    return reports.size() >= keptReports ? reports[keptReports - 1].name : std::string();
}

}  // namespace velto
