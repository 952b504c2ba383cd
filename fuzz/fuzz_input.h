#pragma once
// The fuzz input as a descriptor that the line reader reads as it reads standard input,
// and the check that stops the run with a message when an invariant breaks.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace velto::fuzz {

// An in-memory file holding the bytes, read from its start; the caller closes it.
inline int inputDescriptor(const uint8_t* data, size_t size) {
    int descriptor = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (descriptor < 0) std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(descriptor, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    if (lseek(descriptor, 0, SEEK_SET) != 0) std::abort();
    return descriptor;
}

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace velto::fuzz
