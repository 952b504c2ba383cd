/*
 * Switches launch at login through two injected functions, one reading the entry's state and one
 * writing it, which system() binds to the real autostart path. A stored key, set by
 * recordDecision, keeps applyDefault from acting on later starts.
 */
#include "core/login_item.h"

#include <system_error>
#include <utility>

namespace velto {

namespace fs = std::filesystem;

LoginItem::LoginItem(bool installed, std::shared_ptr<PreferencesStore> defaults, bool hasEntry, Read read, Write write)
    : installed_(installed),
      read_(std::move(read)),
      write_(std::move(write)),
      defaults_(std::move(defaults)),
      hasEntry_(hasEntry) {}

LoginItem LoginItem::system() {
    // The kernel's link to the running image already has the symbolic links of the launch
    // path resolved; resolving it again covers links in the path it names.
    const bool installed = resolvesTo("/proc/self/exe", fs::path(installedLocation));
    const fs::path location = autostartEntryPath();
    std::error_code ignored;
    // A failed check counts as no entry, but applyDefault still writes only when read_ reports
    // disabled.
    const bool hasEntry = fs::exists(location, ignored);
    return LoginItem(
        installed, PreferencesStore::standard(), hasEntry, [location] { return readAutostartEntry(location); },
        [location](bool on) { writeAutostartEntry(on, location); });
}

LoginState LoginItem::state() const { return installed_ ? read_() : LoginState::unavailable; }

void LoginItem::applyDefault() {
    if (!installed_ || defaultApplied()) return;
    // An entry that hides itself also reads as disabled; hasEntry_ tells it from a missing one, so
    // the user's own "off" stands.
    if (read_() == LoginState::disabled && !hasEntry_) {
        write_(true);
    } else if (read_() == LoginState::unavailable) {
        return;
    }
    recordDecision();
}

void LoginItem::set(bool on) {
    if (!installed_) {
        throw fs::filesystem_error("launch at login", std::make_error_code(std::errc::permission_denied));
    }
    // Written first: if this throws, no decision is recorded.
    write_(on);
    recordDecision();
}

bool LoginItem::defaultApplied() const {
    const nlohmann::json value = defaults_->value(defaultAppliedKey);
    // A missing or non-boolean value counts as not applied; testing the type first keeps get from
    // throwing.
    return value.is_boolean() && value.get<bool>();
}

void LoginItem::recordDecision() {
    defaults_->set(defaultAppliedKey, true);
    defaults_->flush();
}

bool resolvesTo(const fs::path& executable, const fs::path& location) {
    std::error_code error;
    const fs::path resolved = fs::canonical(executable, error);
    return !error && resolved.native() == location.native();
}

}  // namespace velto
