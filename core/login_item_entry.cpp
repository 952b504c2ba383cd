#include "core/login_item_entry.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

#include <glib.h>

#include "core/atomic_file.h"
#include "core/preferences_location.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view launcher = "/usr/bin/velto";

// The text's code points lower-cased with Unicode's full, locale-independent mapping (the
// C library's locale must not turn "I" into a dotless i); none when the text is not
// well-formed UTF-8.
std::optional<std::u32string> lowerCased(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    const char* const end = bytes.data() + bytes.size();
    for (const char* next = bytes.data(); next < end;) {
        // U+0000 is well-formed, but GLib refuses it as the end of a C string.
        if (*next == '\0') {
            text.push_back(U'\0');
            ++next;
            continue;
        }
        const gunichar c = g_utf8_get_char_validated(next, end - next);
        // (gunichar)-1 is an ill-formed sequence, (gunichar)-2 one cut short.
        if (c >= static_cast<gunichar>(-2)) return std::nullopt;
        if (c == 0x130) {
            // The one code point whose full lower case is two: İ is i and a combining dot
            // above, so it never makes an ASCII letter (GLib's single-character mapping
            // would give a plain i).
            text += U"i\u0307";
        } else {
            text.push_back(g_unichar_tolower(c));
        }
        next = g_utf8_next_char(next);
    }
    return text;
}

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isBlank(char32_t c) { return c == 0x09 || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; }

std::u32string_view trimmed(std::u32string_view line) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    return line;
}

bool hidesItself(std::u32string_view text) {
    for (;;) {
        const std::size_t newline = std::find_if(text.begin(), text.end(), isNewline) - text.begin();
        const std::u32string_view line = trimmed(text.substr(0, newline));
        if (line == U"hidden=true" || line == U"x-gnome-autostart-enabled=false") return true;
        if (newline == text.size()) return false;
        // Every newline character ends a line of its own: "\r\n" leaves an empty one between.
        text.remove_prefix(newline + 1);
    }
}

}  // namespace

fs::path autostartEntryPath() { return configDirectory() / "autostart" / "com.quorvane.Velto.desktop"; }

const std::string& desktopEntry() {
    static const std::string entry = std::string("[Desktop Entry]\nType=Application\nName=Velto\nTryExec=") +
                                     std::string(launcher) + "\nExec=" + std::string(launcher) +
                                     " --login\nIcon=com.quorvane.Velto\nTerminal=false\nStartupNotify=false\n";
    return entry;
}

LoginState readAutostartEntry(const fs::path& location) {
    std::error_code error;
    const fs::file_status status = fs::status(location, error);
    if (status.type() == fs::file_type::not_found) return LoginState::disabled;
    // Whether an entry is there is unknown, so it cannot be called absent.
    if (error) return LoginState::unavailable;
    const std::optional<std::string> bytes = readWholeFile(location);
    if (!bytes) return LoginState::unavailable;
    return autostartEntryState(*bytes);
}

LoginState autostartEntryState(std::string_view bytes) {
    const std::optional<std::u32string> text = lowerCased(bytes);
    if (!text) return LoginState::unavailable;
    return hidesItself(*text) ? LoginState::disabled : LoginState::enabled;
}

void writeAutostartEntry(bool on, const fs::path& location) {
    if (!on) {
        fs::remove(location);
        return;
    }
    fs::create_directories(location.parent_path());
    writeFileAtomically(
        location, desktopEntry(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace velto
