#include "core/preferences_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {
namespace {

namespace fs = std::filesystem;

// The home directory of the password entry of `name`, or of this user when `name` is empty.
std::optional<fs::path> passwordHome(const std::string& name) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = name.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return fs::path(found->pw_dir);
}

// "~" and "~/rest" take the home directory, "~user/rest" that user's; none when the user
// is unknown.
std::optional<fs::path> expandTilde(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string user(text.substr(1, slash == std::string_view::npos ? slash : slash - 1));
    const std::optional<fs::path> home = user.empty() ? homeDirectory() : passwordHome(user);
    if (!home || home->empty()) return std::nullopt;
    if (slash == std::string_view::npos) return *home;
    // Extra slashes after the tilde must not turn the rest into an absolute path of its own.
    std::string rest(text.substr(slash));
    rest.erase(0, rest.find_first_not_of('/'));
    return rest.empty() ? *home : *home / rest;
}

}  // namespace

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    return passwordHome("").value_or(fs::path());
}

fs::path configDirectory() {
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr) {
        const std::string_view text(value);
        if (text.starts_with('/')) return fs::path(text);
        if (text.starts_with('~')) {
            if (std::optional<fs::path> expanded = expandTilde(text)) return *expanded;
        }
    }
    return homeDirectory() / ".config";
}

fs::path preferencesFile() { return configDirectory() / "velto" / "preferences.json"; }

}  // namespace velto
