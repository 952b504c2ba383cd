#pragma once

#include <filesystem>

namespace velto {

// The user's home directory: $HOME when set and not empty, else the password database's
// entry for this user; empty when neither knows one.
std::filesystem::path homeDirectory();

// The user's configuration directory: $XDG_CONFIG_HOME when it holds an absolute path (one
// that begins with "/" or "~", a leading "~" or "~user" expanded to that home directory),
// else ".config" under the home directory. A tilde that names no known user counts as not
// absolute, so the value is never taken relative to the working directory.
std::filesystem::path configDirectory();

// Where the preferences store keeps its file: velto/preferences.json under configDirectory().
std::filesystem::path preferencesFile();

}  // namespace velto
