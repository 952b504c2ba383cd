#include "core/login_item_entry.h"

#include <climits>
#include <optional>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "core/atomic_file.h"
#include "core/preferences_location.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view launcher = "/usr/bin/velto";

// The text as UTF-16; none when it is not well-formed UTF-8.
std::optional<icu::UnicodeString> decodeUTF8(const std::string& bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const auto size = static_cast<int32_t>(bytes.size());
    icu::UnicodeString text;
    // A UTF-8 text never has more UTF-16 units than bytes.
    UChar* buffer = text.getBuffer(size + 1);
    if (buffer == nullptr) return std::nullopt;
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(buffer, size + 1, &length, bytes.data(), size, &status);
    text.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status)) return std::nullopt;
    return text;
}

bool isNewline(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isBlank(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

icu::UnicodeString trimmed(const icu::UnicodeString& line) {
    int32_t start = 0;
    int32_t end = line.length();
    while (start < end && isBlank(line.char32At(start))) start = line.moveIndex32(start, 1);
    while (end > start && isBlank(line.char32At(end - 1))) end = line.moveIndex32(end, -1);
    return icu::UnicodeString(line, start, end - start);
}

bool hidesItself(icu::UnicodeString text) {
    static const icu::UnicodeString hidden = icu::UnicodeString::fromUTF8("hidden=true");
    static const icu::UnicodeString disabled = icu::UnicodeString::fromUTF8("x-gnome-autostart-enabled=false");
    text.toLower(icu::Locale::getRoot());
    int32_t start = 0;
    for (int32_t i = 0; i <= text.length();) {
        if (i == text.length() || isNewline(text.char32At(i))) {
            const icu::UnicodeString line = trimmed(icu::UnicodeString(text, start, i - start));
            if (line == hidden || line == disabled) return true;
            if (i == text.length()) break;
            i = text.moveIndex32(i, 1);
            start = i;
        } else {
            i = text.moveIndex32(i, 1);
        }
    }
    return false;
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
    const std::optional<icu::UnicodeString> text = decodeUTF8(*bytes);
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
