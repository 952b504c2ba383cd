#include "app/shell_loop.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/shell_input.h"
#include "app/shell_output.h"

namespace velto::Shell {
namespace {

// Longer lines are refused whole; a real command is a few hundred bytes.
constexpr std::size_t maximumLine = 1 << 20;

// One line on standard error. The reason may quote the rejected input, so it is cut short
// and kept on one line.
void logLine(std::string text) {
    constexpr std::size_t longest = 400;
    if (text.size() > longest) text = text.substr(0, longest) + "...";
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::string line = "velto: " + text + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// The reply failure's log line; true when the loop has to stop.
bool failed(std::error_code failure, long number) {
    if (failure == std::errc::illegal_byte_sequence) {
        logLine("reply to line " + std::to_string(number) + " not written: it cannot be encoded");
        return false;
    }
    if (failure) logLine("standard output failed, stopping: " + failure.message());
    return bool(failure);
}

}  // namespace

int run() {
    // Without this a vanished extension would kill the process silently at the next reply.
    std::signal(SIGPIPE, SIG_IGN);

    Loop loop;
    // The worker starts on the work of the commands answered so far once their replies
    // are out, so that waking it never delays a reply.
    loop.deferWorker();
    auto answer = [&](long number) {
        bool stop = failed(flush(), number);
        loop.wakeWorker();
        return !stop;
    };
    LineReader reader(STDIN_FILENO, maximumLine);
    std::string line;
    for (long number = 1;; ++number) {
        // Replies wait only while the next command is already here: before the loop can
        // block on input, or end, everything it answered is on its way.
        if (!reader.lineWaiting() && !answer(number)) return 1;
        auto status = reader.next(line);
        if (status == LineReader::Status::end) return failed(flush(), number) ? 1 : 0;
        if (status == LineReader::Status::failed) {
            logLine(std::string("cannot read standard input: ") + std::strerror(errno));
            failed(flush(), number);
            return 1;
        }
        if (status == LineReader::Status::tooLong) {
            logLine("line " + std::to_string(number) + " rejected: longer than " + std::to_string(maximumLine) +
                    " bytes");
            continue;
        }
        std::optional<Command> command;
        try {
            command = decodeCommand(line);
        } catch (const CommandError& error) {
            logLine("line " + std::to_string(number) + " rejected: " + error.what());
            continue;
        }
        // Opening the folder starts another program, which can take a while: the replies
        // held so far do not wait for it.
        if (command->action == Action::reports && !answer(number)) return 1;
        const Snapshot* snapshot = loop.handle(std::move(*command));
        if (snapshot && failed(queue(*snapshot), number)) return 1;
    }
}

}  // namespace velto::Shell
