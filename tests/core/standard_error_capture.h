#pragma once
// Standard error caught in a file for as long as the capture lives, so that a test can read
// the lines the code under test wrote there.

#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/harness/test_files.h"

namespace velto::test {

class StandardErrorCapture {
public:
    StandardErrorCapture() : file_(directory_.path() / "stderr") {
        std::fflush(stderr);
        FILE* capture = std::fopen(file_.c_str(), "w");
        saved_ = ::dup(STDERR_FILENO);
        if (capture == nullptr || saved_ < 0 || ::dup2(::fileno(capture), STDERR_FILENO) < 0)
            throw std::runtime_error("cannot capture standard error");
        std::fclose(capture);
    }
    ~StandardErrorCapture() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Everything written so far.
    std::string text() const {
        std::fflush(stderr);
        return readFile(file_);
    }

private:
    TemporaryDirectory directory_;
    std::filesystem::path file_;
    int saved_ = -1;
};

}  // namespace velto::test
