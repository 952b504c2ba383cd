#pragma once
// Sends this process's standard output into a pipe while alive and collects what was
// written; the lines come back when it stops.

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velto::test {

class StdoutCapture {
public:
    StdoutCapture() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        saved_ = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        reader_ = std::thread([this, input = ends[0]] {
            char chunk[65536];
            ssize_t n;
            while ((n = read(input, chunk, sizeof chunk)) > 0) text_.append(chunk, static_cast<size_t>(n));
            close(input);
        });
    }
    ~StdoutCapture() { stop(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Puts standard output back and returns everything written meanwhile.
    const std::string& stop() {
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);  // closes the pipe's last write end
            close(saved_);
            saved_ = -1;
            reader_.join();
        }
        return text_;
    }

    std::vector<std::string> lines() {
        std::vector<std::string> result;
        std::istringstream stream(stop());
        for (std::string line; std::getline(stream, line);) result.push_back(line);
        return result;
    }

private:
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

}  // namespace velto::test
