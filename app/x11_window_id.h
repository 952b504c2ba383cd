#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "desktop/velto_desktop.h"

namespace velto {

// The history keeps window ids as 64-bit values; an X11 window id always fits 32 bits, so
// it is narrowed exactly, and an id that does not fit names no X11 window.
inline std::optional<uint32_t> x11WindowId(uint64_t id) {
    if (id > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(id);
}

// The window is the active window as velto_observe last read it.
inline bool hasX11Focus(uint64_t id) {
    std::optional<uint32_t> window = x11WindowId(id);
    return window && velto_focused(*window);
}

}  // namespace velto
