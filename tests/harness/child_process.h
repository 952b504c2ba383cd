#pragma once
// A child process of a test, with pipes to its standard input and output.

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

class ChildProcess {
public:
    // Starts argv[0] (looked up on PATH) with the test's environment plus `environment`
    // ("NAME=value"; "NAME" alone removes NAME). Standard error stays the test's.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment = {}, bool pipeInput = true,
                 bool pipeOutput = true);
    ~ChildProcess();  // TERM, then KILL after a second; always reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();

    void write(const std::string& bytes);
    void writeLine(const std::string& line) { write(line + "\n"); }
    void closeInput();

    // One line of standard output without its newline, or nothing when the timeout
    // passed or the output ended first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything the child writes until it closes its output (or the timeout passes).
    std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits for the end and returns the raw wait status; nothing when the timeout passed.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void signal(int signo);
    void terminate();

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// Polls `ready` every 20 ms until it answers true or the timeout passes.
template <class Predicate>
bool waitUntil(Predicate ready, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        struct timespec pause {
            0, 20'000'000
        };
        nanosleep(&pause, nullptr);
    }
}

}  // namespace velto::test
