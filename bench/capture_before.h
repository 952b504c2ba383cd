#pragma once
// The capture as of an earlier commit, which bench/CMakeLists.txt builds from the
// repository's history as a library of its own (every name but velto_capture and
// velto_discard kept to itself), loaded beside the capture of this tree so that both
// are measured in the same run. Include in one file of a program.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "desktop/velto_desktop.h"

namespace velto::bench {

// One capture function with its discard, as a benchmark compares them.
struct CaptureCode {
    std::string name;
    VeltoCapture* (*capture)(int32_t, const char*);
    void (*discard)(VeltoCapture*);
};

inline CaptureCode captureNow() { return {"now", velto_capture, velto_discard}; }

// The earlier capture; nothing when this build has none (no history to take it from) or
// it cannot be loaded (said on standard error).
inline std::optional<CaptureCode> captureBefore() {
#ifdef VELTO_CAPTURE_BEFORE_LIBRARY
    void* library = dlopen(VELTO_CAPTURE_BEFORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load the earlier capture: %s\n", dlerror());
        return std::nullopt;
    }
    return CaptureCode{std::string("before (") + VELTO_CAPTURE_BEFORE_COMMIT + ")",
                       reinterpret_cast<VeltoCapture* (*)(int32_t, const char*)>(dlsym(library, "velto_capture")),
                       reinterpret_cast<void (*)(VeltoCapture*)>(dlsym(library, "velto_discard"))};
#else
    return std::nullopt;
#endif
}

}  // namespace velto::bench
