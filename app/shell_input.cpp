/*
 * Splits a descriptor's bytes into lines through one buffer. next() looks for a line feed from
 * start_ on and calls fill() for another chunk only when there is none. Returned lines merely
 * advance start_; fill() erases the consumed bytes before it reads, one move for many short lines.
 */
#include "app/shell_input.h"

#include <unistd.h>
#include <cerrno>

namespace velto::Shell {
namespace {
constexpr std::size_t chunkSize = 65536;
}

LineReader::LineReader(int descriptor, std::size_t limit) : descriptor_(descriptor), limit_(limit) {}

bool LineReader::fill() {
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[chunkSize];
    for (;;) {
        ssize_t n = ::read(descriptor_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        if (n <= 0) {
            // Set on failure too, so that next() never reads again and lineWaiting() stays true;
            // failed_ tells the two apart.
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

bool LineReader::lineWaiting() const { return ended_ || buffer_.find('\n', start_) != std::string::npos; }

LineReader::Status LineReader::next(std::string& line) {
    bool skipping = false;  // inside an over-long line whose start was already dropped
    for (;;) {
        std::size_t end = buffer_.find('\n', start_);
        if (end != std::string::npos) {
            std::size_t length = end - start_;
            // A carriage return counts here: with a limit of 4, "abcd\r\n" has length 5 and is too
            // long.
            bool tooLong = skipping || length > limit_;
            if (!tooLong) {
                line.assign(buffer_, start_, length);
                if (!line.empty() && line.back() == '\r') line.pop_back();
            }
            start_ = end + 1;
            return tooLong ? Status::tooLong : Status::line;
        }
        // Exactly limit_ pending bytes are kept, since the next byte may be the line feed.
        if (buffer_.size() - start_ > limit_) {
            // Keep nothing of a line that is already too long; only its end is looked for.
            buffer_.clear();
            start_ = 0;
            skipping = true;
        }
        if (ended_ || !fill()) {
            if (failed_) return Status::failed;
            if (skipping) {
                // Drops the tail, so that the following call reports end instead of a line.
                buffer_.clear();
                start_ = 0;
                return Status::tooLong;
            }
            if (start_ < buffer_.size()) {
                // A last line without a line feed still counts as a line.
                line.assign(buffer_, start_, std::string::npos);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer_.clear();
                start_ = 0;
                return Status::line;
            }
            return Status::end;
        }
    }
}

}  // namespace velto::Shell
