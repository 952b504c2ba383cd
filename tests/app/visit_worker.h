#pragma once
// The program's visit worker seen from outside, through /proc: a capture or a restore
// talks over the accessibility bus, and so makes its thread switch.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/harness/child_process.h"
#include "tests/harness/test_files.h"

namespace velto::test {

// Waits until the visit worker of process `pid` has gone quiet: no context switch of it
// for half a second. False when that did not happen within the timeout.
inline bool visitWorkerQuiet(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    using namespace std::chrono_literals;
    auto switches = [&] {
        std::string total;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            if (readFile(task.path() / "comm").rfind("Velto.visits", 0) != 0) continue;
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.find("ctxt_switches") != std::string::npos) total += line;
        }
        return total;
    };
    std::string last = switches();
    auto since = std::chrono::steady_clock::now();
    return waitUntil(
        [&] {
            std::string now = switches();
            if (now != last) since = std::chrono::steady_clock::now();
            last = now;
            return !now.empty() && std::chrono::steady_clock::now() - since >= 500ms;
        },
        timeout);
}

}  // namespace velto::test
