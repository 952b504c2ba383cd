#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The whole contents of the regular file at `path`; none when it cannot be opened or read
// (missing, a directory, no permission).
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Replaces the file at `path` with `contents` so that a reader sees either the old file or
// the complete new one, never half of it: the text goes to a temporary file in the same
// directory, which is synced, given `mode` and then renamed over `path`. The directory
// must exist. On failure the temporary file is removed, `path` is left as it was, and a
// std::filesystem::filesystem_error names the step that failed.
//
// `beforeRename` runs after the temporary file is complete and synced and before the
// rename; tests use it to stop the writer at its most delicate moment.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms mode,
                         const std::function<void()>& beforeRename = {});

}  // namespace velto
