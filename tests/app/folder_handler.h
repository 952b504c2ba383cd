#pragma once
// A default folder handler of the test's own: a desktop entry in XDG_DATA_HOME and the
// default for folders in XDG_CONFIG_HOME's mimeapps.list, naming a script that records
// each of its starts with what it was asked to open and the environment it really got.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/child_process.h"
#include "tests/harness/test_files.h"

namespace velto::test {

using Environment = std::map<std::string, std::string>;

// "NAME=value" entries split at NUL bytes, as /proc/PID/environ and `env -0` write them.
inline Environment parseEnvironment(const std::string& bytes) {
    Environment environment;
    std::istringstream entries(bytes);
    for (std::string entry; std::getline(entries, entry, '\0');) {
        auto equals = entry.find('=');
        if (equals != std::string::npos) environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return environment;
}

// The environment a process was started with.
inline Environment startingEnvironment(pid_t pid) {
    return parseEnvironment(readFile("/proc/" + std::to_string(pid) + "/environ"));
}

class FolderHandler {
public:
    // Installs the handler for a program given these XDG_DATA_HOME and XDG_CONFIG_HOME;
    // its records go to `records`.
    FolderHandler(const std::filesystem::path& dataHome, const std::filesystem::path& configHome,
                  std::filesystem::path records)
        : records_(std::move(records)), script_(records_ / "velto-folder-handler.sh") {
        std::filesystem::create_directories(dataHome / "applications");
        std::filesystem::create_directories(configHome);
        // The environment first: once a start is in the list of what was opened, its
        // environment is there as well.
        std::ofstream(script_) << "#!/bin/sh\nenv -0 >'" << (records_ / "environment-").string()
                               << "'$$\necho \"$1\" >>'" << openedPath().string() << "'\n";
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
        std::ofstream(dataHome / "applications" / "velto-record.desktop")
            << "[Desktop Entry]\nType=Application\nName=Record\nExec=" << script_.string()
            << " %u\nMimeType=inode/directory;\n";
        std::ofstream(configHome / "mimeapps.list") << "[Default Applications]\ninode/directory=velto-record.desktop\n";
    }

    // One line per start: what it was asked to open.
    std::filesystem::path openedPath() const { return records_ / "opened.txt"; }
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::istringstream text(readFile(openedPath()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // The environment of each start, in no particular order.
    std::vector<Environment> environments() const {
        std::vector<Environment> found;
        for (const auto& entry : std::filesystem::directory_iterator(records_))
            if (entry.path().filename().string().rfind("environment-", 0) == 0)
                found.push_back(parseEnvironment(readFile(entry.path())));
        return found;
    }

    // Waits until no start of the handler runs any more (a start is a process whose
    // command line names the script, the launcher in front of it included), so that what
    // was recorded is all there will be.
    bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        return waitUntil([&] { return !running(); }, timeout);
    }

private:
    bool running() const {
        const std::string name = script_.string();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            if (readFile(entry.path() / "cmdline").find(name) != std::string::npos) return true;
        }
        return false;
    }

    std::filesystem::path records_;
    std::filesystem::path script_;
};

}  // namespace velto::test
