#pragma once
// Reads standard input (or any descriptor) line by line with a bound on the line length,
// so that a peer that never sends a line feed cannot make the program grow without end.

#include <cstddef>
#include <string>

namespace velto::Shell {

class LineReader {
public:
    enum class Status { line, tooLong, end, failed };

    // Lines longer than `limit` bytes are reported as tooLong and their bytes dropped.
    explicit LineReader(int descriptor, std::size_t limit);

    // The next line without its line feed (and without a carriage return before it) in
    // `line`; tooLong once per over-long line, end at the end of input, failed when reading
    // failed (errno then holds the cause).
    Status next(std::string& line);

    // True when next() can answer from what was already read, without reading (and so
    // perhaps waiting for) more input.
    bool lineWaiting() const;

private:
    bool fill();

    int descriptor_;
    std::size_t limit_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace velto::Shell
