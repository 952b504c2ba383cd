#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace velto {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& step, const fs::path& path, int error) {
    throw fs::filesystem_error("cannot " + step, path, std::error_code(error, std::system_category()));
}

// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now so that a late write error (reported by close) is not lost.
    int close() {
        const int result = ::close(fd_);
        // Cleared even when close reported an error, so the destructor cannot close a number that
        // another thread may have been given meanwhile.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// The temporary file's name, removed when it goes unless it was renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(std::string name) : name_(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!committed_) ::unlink(name_.c_str());
    }
    const char* c_str() const { return name_.c_str(); }
    void commit() { committed_ = true; }

private:
    std::string name_;
    bool committed_ = false;
};

void writeAll(int fd, std::string_view contents, const fs::path& temporary) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write", temporary, errno);
        }
        // A write may take only part of the text: if 4096 of 10000 bytes went out, the next round
        // starts at the remaining 5904.
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
}

// mkostemp's six random characters after the name's fixed part.
constexpr std::string_view temporarySuffix = "XXXXXX";

std::string temporaryPrefix(const fs::path& path) { return "." + path.filename().string() + "."; }

bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + temporarySuffix.size()) return false;
    name.remove_prefix(prefix.size());
    for (const char c : name) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

// Removes `name` in the directory when it is a regular file that no writer holds locked,
// and still the one that was looked at when it is removed.
void removeUnheld(int directory, const char* name) {
    const Descriptor fd(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat named {};
    if (::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) ::unlinkat(directory, name, 0);
}

class FileReadErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "file read"; }
    std::string message(int value) const override {
        switch (static_cast<FileReadError>(value)) {
        case FileReadError::notRegular:
            return "not a regular file";
        case FileReadError::tooLarge:
            return "larger than allowed";
        }
        return "unknown error";
    }
};

// Makes the rename itself durable; a failure here no longer endangers the data.
void syncDirectory(const fs::path& directory) {
    const Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::error_code make_error_code(FileReadError error) {
    static const FileReadErrorCategory category;
    return {static_cast<int>(error), category};
}

std::optional<std::string> readWholeFile(const fs::path& path, std::size_t maximumBytes, std::error_code& error) {
    error.clear();
    // Without O_NONBLOCK a FIFO would hold the open until a writer came, which may be never.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
        error = std::error_code(errno, std::system_category());
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        error = FileReadError::notRegular;
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maximumBytes) {
        error = FileReadError::tooLarge;
        return std::nullopt;
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) return contents;
        if (count < 0) {
            if (errno == EINTR) continue;
            error = std::error_code(errno, std::system_category());
            return std::nullopt;
        }
        // The file may have grown since it was measured.
        if (static_cast<std::size_t>(count) > maximumBytes - contents.size()) {
            error = FileReadError::tooLarge;
            return std::nullopt;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::error_code ignored;
    return readWholeFile(path, defaultReadLimit, ignored);
}

void writeFileAtomically(const fs::path& path, std::string_view contents, fs::perms mode,
                         const std::function<void()>& beforeRename) {
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // A hidden name that no reader of the directory takes for the real file.
    std::string pattern = (directory / (temporaryPrefix(path) + std::string(temporarySuffix))).string();
    const int raw = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (raw < 0) fail("create a temporary file for", path, errno);
    TemporaryName temporary(pattern);
    Descriptor fd(raw);
    // Tells removeLeftoverTemporaries that this one is still being written, up to its
    // rename: the lock lives as long as a copy of the descriptor, and ends with the writer
    // when it is killed.
    if (::flock(fd.get(), LOCK_EX) != 0) fail("lock", pattern, errno);
    const Descriptor lock(::dup(fd.get()));
    if (lock.get() < 0) fail("lock", pattern, errno);

    writeAll(fd.get(), contents, pattern);
    if (::fchmod(fd.get(), static_cast<mode_t>(mode & fs::perms::mask)) != 0) fail("set the mode of", pattern, errno);
    if (::fsync(fd.get()) != 0) fail("sync", pattern, errno);
    if (fd.close() != 0) fail("close", pattern, errno);

    if (beforeRename) beforeRename();
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("replace", path, errno);
    temporary.commit();
    syncDirectory(directory);
}

void removeLeftoverTemporaries(const fs::path& path) {
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
    if (!listing) return;
    const std::string prefix = temporaryPrefix(path);
    while (const dirent* entry = ::readdir(listing.get())) {
        if (isTemporaryName(entry->d_name, prefix)) removeUnheld(::dirfd(listing.get()), entry->d_name);
    }
}

}  // namespace velto
