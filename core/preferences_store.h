#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velto {

// The per-user key-value store behind Preferences and LoginItem: one JSON object kept in
// memory and saved whole, atomically, to a file of its own.
//
// The file is read once, when the store is made, and only when it is a regular file (or a
// link to one) of at most preferences_text::maximumBytes holding a JSON object nested at
// most preferences_text::maximumDepth deep. Anything else at the path (not JSON, another
// JSON value, too large or too deep, a directory, FIFO or device, a file that cannot be
// opened) is unreadable: the store starts empty and says so in one line on standard error.
// Reading never writes; before the first save replaces an unreadable file, that file is
// kept beside it as "NAME.unreadable" (or "NAME.unreadable-2" and on when that name is
// taken), so nothing that was in it is lost. Values are returned as stored: the callers
// decide what a value of an unexpected type means.
//
// Changes are saved by flush(). A change not flushed at once is saved by the first use of
// the store after `writeDelay` has passed, by the next flush(), or when the store goes; the
// standard store is also flushed when the process exits normally. A failed save keeps the
// changes pending, so the next flush tries again; it is told on standard error once, and
// again only when a later save fails for another reason or after one succeeded. A save
// never writes more than preferences_text::maximumBytes. Making the store and each save
// first remove what saves killed before their end left behind (see
// removeLeftoverTemporaries).
//
// Thread rule: a store is not synchronised. All calls on one store, the standard one
// included, come from the main thread (the GLib main loop or the shell's command loop);
// the exit-time flush runs on the thread that calls exit(), which is that thread too.
class PreferencesStore {
public:
    static constexpr std::chrono::milliseconds defaultWriteDelay{1000};

    explicit PreferencesStore(std::filesystem::path file, std::chrono::milliseconds writeDelay = defaultWriteDelay);
    // Saves what is still pending.
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    // The one store of this process at preferencesFile(), made at the first call and shared
    // by everyone who asks.
    static std::shared_ptr<PreferencesStore> standard();

    const std::filesystem::path& file() const { return file_; }

    // The value stored under `key`; null when there is none.
    nlohmann::json value(std::string_view key);
    // Stores `value` under `key` in memory; it reaches the file at the next save.
    void set(const std::string& key, nlohmann::json value);
    // Saves the whole store now when it holds unsaved changes. True when the file is up to
    // date afterwards.
    bool flush();

private:
    void flushIfDue();
    // Saves the values; none when that worked, else why it did not.
    std::optional<std::string> save();
    // Moves a file that could not be read out of the way of the first save; none when
    // that worked or was not needed, else why it did not.
    std::optional<std::string> keepUnreadableFile();

    std::filesystem::path file_;
    std::chrono::milliseconds writeDelay_;
    nlohmann::json values_;
    bool pending_ = false;
    std::chrono::steady_clock::time_point due_{};
    // Something was at the path that could not be read and is not kept aside yet.
    bool unreadable_ = false;
    // The reason of the last save failure told, empty after a save succeeded.
    std::string toldSaveFailure_;
};

}  // namespace velto
