#include "core/preferences_store.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/preferences_location.h"
#include "core/preferences_text.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How many names "NAME.unreadable", "NAME.unreadable-2", ... an unreadable file may take.
constexpr int keptNames = 100;

std::string tooLarge() { return "larger than " + std::to_string(preferences_text::maximumBytes) + " bytes"; }

// One line on standard error, as a person reading the session's log should see it.
void tell(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Creates `directory` and its missing parents, each private to the user; existing ones
// are left as they are.
void createPrivateDirectories(const fs::path& directory) {
    std::error_code ignored;
    if (directory.empty() || fs::is_directory(directory, ignored)) return;
    if (directory.has_parent_path() && directory.parent_path() != directory) {
        createPrivateDirectories(directory.parent_path());
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        throw fs::filesystem_error("cannot create directory", directory,
                                   std::error_code(errno, std::system_category()));
    }
}

// Renames `from` to `to` unless something is at `to`; 0, or the error.
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system that cannot refuse to replace: look first.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void flushStandard() { PreferencesStore::standard()->flush(); }

}  // namespace

PreferencesStore::PreferencesStore(fs::path file, std::chrono::milliseconds writeDelay)
    : file_(std::move(file)), writeDelay_(writeDelay), values_(json::object()) {
    removeLeftoverTemporaries(file_);
    std::error_code error;
    std::string failure;
    if (const std::optional<std::string> text = readWholeFile(file_, preferences_text::maximumBytes, error)) {
        if (std::optional<json> values = preferences_text::parse(*text, failure)) {
            values_ = std::move(*values);
            return;
        }
    } else if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return;  // nothing there: the defaults, and nothing to keep
    } else {
        failure = error == FileReadError::tooLarge ? tooLarge() : error.message();
    }
    unreadable_ = true;
    tell("Velto could not read its preferences in " + file_.string() + " (" + failure +
         ") and starts with the defaults.");
}

PreferencesStore::~PreferencesStore() { flush(); }

std::shared_ptr<PreferencesStore> PreferencesStore::standard() {
    static const std::shared_ptr<PreferencesStore> store = std::make_shared<PreferencesStore>(preferencesFile());
    // Registered once the store exists, so the handler runs before the store is destroyed,
    // and flushes even when someone still holds a copy that will never be released.
    static const bool flushesAtExit = std::atexit(flushStandard) == 0;
    (void)flushesAtExit;
    return store;
}

json PreferencesStore::value(std::string_view key) {
    flushIfDue();
    const auto found = values_.find(key);
    return found == values_.end() ? json() : *found;
}

void PreferencesStore::set(const std::string& key, json value) {
    values_[key] = std::move(value);
    if (!pending_) due_ = std::chrono::steady_clock::now() + writeDelay_;
    pending_ = true;
    flushIfDue();
}

bool PreferencesStore::flush() {
    if (!pending_) return true;
    if (const std::optional<std::string> failure = save()) {
        if (*failure != toldSaveFailure_) {
            tell("Velto could not save its preferences in " + file_.string() + " (" + *failure + ").");
            toldSaveFailure_ = *failure;
        }
        due_ = std::chrono::steady_clock::now() + writeDelay_;
        return false;
    }
    toldSaveFailure_.clear();
    pending_ = false;
    return true;
}

std::optional<std::string> PreferencesStore::save() {
    const std::optional<std::string> text = preferences_text::format(values_);
    if (!text) return tooLarge();
    try {
        createPrivateDirectories(file_.parent_path());
        removeLeftoverTemporaries(file_);
        if (std::optional<std::string> failure = keepUnreadableFile()) return failure;
        writeFileAtomically(file_, *text, fs::perms::owner_read | fs::perms::owner_write);
    } catch (const fs::filesystem_error& error) {
        return error.code().message();
    }
    return std::nullopt;
}

std::optional<std::string> PreferencesStore::keepUnreadableFile() {
    if (!unreadable_) return std::nullopt;
    int error = EEXIST;
    for (int n = 1; n <= keptNames && error == EEXIST; ++n) {
        fs::path kept = file_;
        kept += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
        error = renameWithoutReplacing(file_, kept);
        if (error == 0) tell("Velto kept the preferences file it could not read as " + kept.string() + ".");
    }
    // A file that has gone since it was read needs no keeping.
    if (error == 0 || error == ENOENT) {
        unreadable_ = false;
        return std::nullopt;
    }
    return "the file it could not read cannot be kept beside it: " +
           std::error_code(error, std::system_category()).message();
}

void PreferencesStore::flushIfDue() {
    if (pending_ && std::chrono::steady_clock::now() >= due_) flush();
}

}  // namespace velto
