/*
 * Starts a program with optional pipes, exchanges bytes with it and collects its exit status.
 * Output travels from the pipe through fill() into buffer_, from which readLine() and readAll()
 * take it. The status can be collected from the kernel only once, so running() stores it in
 * status_, and waiting, signalling and destruction all consult that. This keeps signals away from
 * a PID that was already reaped and may belong to another process.
 */
#include "tests/harness/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace velto::test {
namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) result.emplace_back(*entry);
    for (const auto& change : changes) {
        auto name = change.substr(0, change.find('='));
        // Comparing with the "=" included keeps longer names apart: a change to A removes "A=1"
        // but not "AB=2".
        std::erase_if(result, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) result.push_back(change);
    }
    return result;
}

// The result borrows the strings' buffers, so the texts must outlive it unchanged. execve needs
// the null at the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// The program's path, looked up on PATH when it has no slash (as a shell would).
std::string resolve(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // The bound is inclusive so that a trailing colon yields a last, empty entry, and an empty
    // entry means the current directory. For "/bin:" the starts are 0 and 5, giving "/bin/name"
    // and then "./name".
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

int remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped because poll takes a negative timeout as waiting without limit.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment, bool pipeInput,
                           bool pipeOutput) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other children. An inherited copy of a write end would
    // hide the end of input from its reader. The copies dup2 makes in the child stay open across
    // exec.
    if ((pipeInput && pipe2(in, O_CLOEXEC) != 0) || (pipeOutput && pipe2(out, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    auto env = mergedEnvironment(environment);
    auto envp = pointers(env);
    auto args = pointers(argv);
    std::string program = resolve(argv[0]);
    // Only async-signal-safe calls between fork and exec: the test process has threads.
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test program killed by a time-out must not leave its X server or buses behind,
        // holding the test runner's output pipes open.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal will come; the changed parent PID
        // reveals that.
        if (getppid() != parent) _exit(127);
        if (pipeInput) dup2(in[0], 0);
        if (pipeOutput) dup2(out[1], 1);
        execve(program.c_str(), args.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    // Saved before the close calls can overwrite errno.
    int error = pid_ < 0 ? errno : 0;
    if (pipeInput) close(in[0]);
    // While the parent held this write end, reading would not see the end of the output.
    if (pipeOutput) close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGTERM);
        // Gives the child a second to clean up. Without a status after that, it is still unreaped,
        // so the PID is still its own.
        if (!wait(std::chrono::seconds(1))) {
            kill(pid_, SIGKILL);
            wait(std::chrono::seconds(10));
        }
    }
}

bool ChildProcess::running() {
    if (status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

void ChildProcess::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("write to child failed");
        // A pipe may accept only part of the bytes; the loop goes on from there.
        done += static_cast<size_t>(n);
    }
}

void ChildProcess::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

// Adds one chunk to buffer_. False means timeout, end or error, and whatever was buffered before
// stays.
bool ChildProcess::fill(std::chrono::steady_clock::time_point deadline) {
    if (output_ < 0) return false;
    struct pollfd pfd {
        output_, POLLIN, 0
    };
    int ready = poll(&pfd, 1, remaining(deadline));
    if (ready <= 0) return false;
    char chunk[65536];
    ssize_t n = read(output_, chunk, sizeof chunk);
    if (n <= 0) {
        close(output_);
        output_ = -1;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    // One deadline covers all the reads, so output that trickles in does not extend the timeout.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        // An unfinished last line stays buffered: after "a\nbc" and the end, this returns "a",
        // then nothing, and readAll() still returns "bc".
        if (!fill(deadline)) return std::nullopt;
    }
}

std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {}
    return std::exchange(buffer_, {});
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    if (waitUntil([&] { return !running(); }, timeout)) return status_;
    return std::nullopt;
}

void ChildProcess::signal(int signo) {
    if (running()) kill(pid_, signo);
}

// Sends no KILL: if the child outlasts the default wait, the destructor deals with it.
void ChildProcess::terminate() {
    signal(SIGTERM);
    wait();
}

}  // namespace velto::test
