#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velto {

// Whether launch at login is on, as the item shows it.
enum class LoginState { enabled, disabled, unavailable };

// The settings text for the state.
constexpr std::string_view label(LoginState state) {
    return state == LoginState::unavailable ? "Launch at login unavailable" : "Launch at login";
}

// The program's XDG autostart entry: autostart/com.quorvane.Velto.desktop under the user's
// configuration directory.
std::filesystem::path autostartEntryPath();

// The entry's fixed text, composed at the first call.
const std::string& desktopEntry();

// The state of the entry at `location`: disabled when there is no file, unavailable when
// it cannot be read, else what autostartEntryState makes of its bytes. Never fails.
LoginState readAutostartEntry(const std::filesystem::path& location);

// The state an entry's text gives: disabled when it hides itself (a line, compared
// case-insensitively with blanks around it trimmed, that reads "hidden=true" or
// "x-gnome-autostart-enabled=false"); unavailable when it is not UTF-8 text; enabled
// otherwise.
LoginState autostartEntryState(std::string_view bytes);

// On: creates the entry's directory when missing and replaces the entry atomically with
// desktopEntry(). Off: removes the entry when there is one. Throws
// std::filesystem::filesystem_error at the first step that fails.
void writeAutostartEntry(bool on, const std::filesystem::path& location);

}  // namespace velto
