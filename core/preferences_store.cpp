#include "core/preferences_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/preferences_location.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json readObject(const fs::path& file) {
    const std::optional<std::string> text = readWholeFile(file);
    if (!text) return json::object();
    json parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    return parsed.is_object() ? parsed : json::object();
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

void flushStandard() { PreferencesStore::standard()->flush(); }

}  // namespace

PreferencesStore::PreferencesStore(fs::path file, std::chrono::milliseconds writeDelay)
    : file_(std::move(file)), writeDelay_(writeDelay), values_(readObject(file_)) {}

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
    try {
        createPrivateDirectories(file_.parent_path());
        // Texts that are not valid UTF-8 (a window class in another encoding) are written with
        // replacement characters instead of making the whole save fail.
        const std::string text = values_.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        writeFileAtomically(file_, text, fs::perms::owner_read | fs::perms::owner_write);
    } catch (const fs::filesystem_error&) {
        due_ = std::chrono::steady_clock::now() + writeDelay_;
        return false;
    }
    pending_ = false;
    return true;
}

void PreferencesStore::flushIfDue() {
    if (pending_ && std::chrono::steady_clock::now() >= due_) flush();
}

}  // namespace velto
