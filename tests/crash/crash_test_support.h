#pragma once
// What the crash tests share: temporary directories, files, environment changes and
// running the crashing helper program.

#include "tests/harness/child_process.h"
#include "tests/harness/test_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto::test {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

// The rest of the first line that contains `label`, after it; empty when none does.
inline std::string textAfter(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    if (at == std::string::npos) return {};
    at += label.size();
    return text.substr(at, text.find('\n', at) - at);
}

inline mode_t permissions(const fs::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Sorted names of the entries of a directory.
inline std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The report directory under a state home.
inline fs::path reportsUnder(const fs::path& stateHome) { return stateHome / "velto" / "crashes"; }

struct HelperRun {
    pid_t pid = -1;
    int status = 0;      // raw wait status
    std::string output;  // standard output and standard error
    bool endedBy(int signo) const { return WIFSIGNALED(status) && WTERMSIG(status) == signo; }
};

// Runs the crashing helper with `arguments` and the changes to the environment that
// ChildProcess takes. With `killWith`, waits for the helper to say it is ready, then sends
// it that signal.
inline HelperRun runHelperWith(std::vector<std::string> arguments, std::vector<std::string> environment,
                               std::optional<int> killWith = std::nullopt, const char* program = VELTO_CRASH_HELPER) {
    arguments.insert(arguments.begin(), program);
    ChildProcess child(arguments, std::move(environment));
    HelperRun run;
    run.pid = child.pid();
    if (killWith) {
        auto ready = child.readLine();
        if (ready != "ready") throw std::runtime_error("helper not ready: " + ready.value_or("(nothing)"));
        run.output = *ready + "\n";
        child.signal(*killWith);
    }
    run.output += child.readAll();
    auto status = child.wait();
    if (!status) throw std::runtime_error("helper did not end");
    run.status = *status;
    return run;
}

// The same with XDG_STATE_HOME set to `stateHome`.
inline HelperRun runHelper(std::vector<std::string> arguments, const fs::path& stateHome,
                           std::optional<int> killWith = std::nullopt, const char* program = VELTO_CRASH_HELPER) {
    return runHelperWith(std::move(arguments), {"XDG_STATE_HOME=" + stateHome.string()}, killWith, program);
}

}  // namespace velto::test
