#pragma once
// The program's visit worker seen from outside: through /proc, where a capture or a
// restore makes its thread switch (each talks over the accessibility bus), and by the time
// window after which no restore changes anything.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/history_limits.h"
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

// Returns once no restore scheduled before `since` can change anything any more: a restore
// stops when its time window has passed.
inline void waitOutRestores(std::chrono::steady_clock::time_point since) {
    std::this_thread::sleep_until(since + std::chrono::duration<double>(HistoryLimits::activationTimeout) +
                                  std::chrono::milliseconds(500));
}

}  // namespace velto::test
