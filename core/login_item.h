#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/login_item_entry.h"
#include "core/preferences_store.h"

namespace velto {

// Launch at login through the program's XDG autostart entry. Offered only when the program
// runs from its installed location; on the first start from there it turns itself on
// once, unless the user already has an entry. Used on the main thread.
class LoginItem {
public:
    using Read = std::function<LoginState()>;
    // True creates the entry, false removes it; throws the file system's errors.
    using Write = std::function<void(bool)>;

    static constexpr std::string_view installedLocation = "/usr/libexec/quorvane-velto";
    // Set once the default was applied or the user switched launch at login; never unset.
    static constexpr const char* defaultAppliedKey = "loginDefaultApplied";

    LoginItem(bool installed, std::shared_ptr<PreferencesStore> defaults, bool hasEntry, Read read, Write write);

    // The item of this process: installed when the running executable resolves to
    // installedLocation, bound to the entry at autostartEntryPath() and the standard store.
    static LoginItem system();

    bool installed() const { return installed_; }
    // An entry file existed when the item was built.
    bool hasEntry() const { return hasEntry_; }

    // The entry's state when installed, else unavailable; read anew at every call.
    LoginState state() const;
    // Turns launch at login on when nobody has decided yet and no entry ever existed, then
    // records that the default was applied. Does nothing outside the installed location or
    // once applied; leaves the key unset while the entry cannot be read or when the write
    // fails (the error is passed on), so the next start tries again.
    void applyDefault();
    // Switches launch at login and records that the user decided. Outside the installed
    // location it fails with a missing-write-permission error and changes nothing.
    void set(bool on);

private:
    bool defaultApplied() const;
    void recordDecision();

    bool installed_;
    Read read_;
    Write write_;
    std::shared_ptr<PreferencesStore> defaults_;
    bool hasEntry_;
};

// Whether `executable`, every symbolic link in it resolved, is exactly `location`. False
// when the path cannot be resolved.
bool resolvesTo(const std::filesystem::path& executable, const std::filesystem::path& location);

}  // namespace velto
