#pragma once
// Runs a scenario in a forked child that ends with exit(0), and tells how the child ended
// (or that it did not end in time, in which case it is killed). Call it only while the
// test process runs no thread of its own: a child forked from several threads may find a
// lock held forever (a sanitizer's allocator) and ThreadSanitizer refuses new threads in it.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace velto::test {

// "exited 0", "exited N", "signal N" or "hung".
inline std::string runAndExit(const std::function<void()>& scenario,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    pid_t child = fork();
    if (child == 0) {
        scenario();
        std::exit(0);
    }
    if (child < 0) {
        return "fork failed";
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return "hung";
        }
        // Polls the child's end with a timeout; nothing here waits for a worker.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) {
        return "exited " + std::to_string(WEXITSTATUS(status));
    }
    return "signal " + std::to_string(WTERMSIG(status));
}

}  // namespace velto::test
