#pragma once

// A private home and configuration directory for one test, and scoped environment values.

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/harness/test_files.h"

namespace velto::test {

// A store's write delay long enough that no delayed save happens during a test.
inline constexpr std::chrono::hours noDelayedSave{1};

// A fresh directory that serves as HOME, with XDG_CONFIG_HOME at its "config" child (not
// created); everything is removed afterwards.
class TemporaryHome {
public:
    TemporaryHome() : home_("HOME", root().string()), config_("XDG_CONFIG_HOME", config().string()) {}
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& root() const { return directory_.path(); }
    std::filesystem::path config() const { return root() / "config"; }
    // Where the standard preferences store keeps its file in this home.
    std::filesystem::path preferences() const { return config() / "velto" / "preferences.json"; }

private:
    TemporaryDirectory directory_;
    ScopedEnvironment home_;
    ScopedEnvironment config_;
};

inline std::string readText(const std::filesystem::path& path) { return readFile(path); }

inline nlohmann::json readJson(const std::filesystem::path& path) { return nlohmann::json::parse(readText(path)); }

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::filesystem::perms modeOf(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

}  // namespace velto::test
