#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velto {

// The per-user key-value store behind Preferences and LoginItem: one JSON object kept in
// memory and saved whole, atomically, to a file of its own.
//
// The file is read once, when the store is made. A file that is missing, unreadable, not
// JSON or not a JSON object reads as an empty store; reading never writes, so such a file
// stays as it is until the first change is saved. Values are returned as stored: the
// callers decide what a value of an unexpected type means.
//
// Changes are saved by flush(). A change not flushed at once is saved by the first use of
// the store after `writeDelay` has passed, by the next flush(), or when the store goes; the
// standard store is also flushed when the process exits normally. A failed save keeps the
// changes pending, so the next flush tries again.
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

    std::filesystem::path file_;
    std::chrono::milliseconds writeDelay_;
    nlohmann::json values_;
    bool pending_ = false;
    std::chrono::steady_clock::time_point due_{};
};

}  // namespace velto
