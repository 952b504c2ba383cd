/*
 * Reads files whole and replaces them by way of a temporary file beside the target. A write runs
 * from mkostemp through writeAll, fchmod, fsync and close to the rename, and each of these steps
 * throws through fail. Two owners, one for the descriptor and one for the temporary name, clean up
 * whatever an exception leaves behind.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Makes the rename itself durable; a failure here no longer endangers the data.
void syncDirectory(const fs::path& directory) {
    const Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::optional<std::string> readWholeFile(const fs::path& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        // End of file; an empty file therefore gives an empty string, not none.
        if (count == 0) return contents;
        if (count < 0) {
            if (errno == EINTR) continue;
            // What was read so far is dropped, so a caller never takes a truncated text for the
            // whole.
            return std::nullopt;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

void writeFileAtomically(const fs::path& path, std::string_view contents, fs::perms mode,
                         const std::function<void()>& beforeRename) {
    // A bare file name has an empty parent, so "." stands in. The temporary file must share the
    // target's directory because rename cannot cross file systems.
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // A hidden name that no reader of the directory takes for the real file.
    std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
    // Fills in the X's of pattern in place, so from here on pattern holds the real name.
    const int raw = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (raw < 0) fail("create a temporary file for", path, errno);
    TemporaryName temporary(pattern);
    Descriptor fd(raw);

    writeAll(fd.get(), contents, pattern);
    if (::fchmod(fd.get(), static_cast<mode_t>(mode & fs::perms::mask)) != 0) fail("set the mode of", pattern, errno);
    // Synced before the rename; otherwise a crash could leave the new name pointing at contents
    // that never reached the disk.
    if (::fsync(fd.get()) != 0) fail("sync", pattern, errno);
    if (fd.close() != 0) fail("close", pattern, errno);

    if (beforeRename) beforeRename();
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("replace", path, errno);
    temporary.commit();
    syncDirectory(directory);
}

}  // namespace velto
