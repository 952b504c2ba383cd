#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace velto {

// Why a file that could be opened was still not read.
enum class FileReadError {
    notRegular = 1,  // a directory, FIFO, device or socket: reading it could block or never end
    tooLarge,        // more bytes than the reader allows
};
std::error_code make_error_code(FileReadError error);

// What readWholeFile allows unless told otherwise; far above any file the program reads.
inline constexpr std::size_t defaultReadLimit = std::size_t{1} << 20;

// The whole contents of the regular file at `path` (a symbolic link to one is followed),
// at most `maximumBytes` of them. The file is opened without blocking, so a FIFO or a
// device at the path is refused at once instead of holding the caller. None when it cannot
// be read, with `error` telling why: the system's error (no_such_file_or_directory when
// there is nothing at the path), or a FileReadError.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maximumBytes,
                                         std::error_code& error);
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Replaces the file at `path` with `contents` so that a reader sees either the old file or
// the complete new one, never half of it: the text goes to a temporary file in the same
// directory, which is synced, given `mode` and then renamed over `path`. The directory
// must exist. On failure the temporary file is removed, `path` is left as it was, and a
// std::filesystem::filesystem_error names the step that failed. The writer holds a lock
// on its temporary file for as long as it works on it.
//
// `beforeRename` runs after the temporary file is complete and synced and before the
// rename; tests use it to stop the writer at its most delicate moment.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms mode,
                         const std::function<void()>& beforeRename = {});

// Removes the temporary files that writers of `path` killed before their rename left in its
// directory: hidden regular files named exactly as writeFileAtomically names them for
// `path`, which no living writer holds. Nothing else is touched, and nothing is reported:
// a leftover that cannot be removed now is tried again next time.
void removeLeftoverTemporaries(const std::filesystem::path& path);

}  // namespace velto

template <>
struct std::is_error_code_enum<velto::FileReadError> : std::true_type {};
