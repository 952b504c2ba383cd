// Whether the session runs on the Tarnix desktop: its session name, or one entry of the
// colon-separated desktop list, is "Tarnix" in any ASCII case. A name that only begins
// with it is another desktop.

#include <string_view>

#include "desktop/status_items_internal.h"

namespace velto::status_items {
namespace {

constexpr std::string_view tarnix = "Tarnix";

bool isTarnix(std::string_view name) {
    return name.size() == tarnix.size() && g_ascii_strncasecmp(name.data(), tarnix.data(), tarnix.size()) == 0;
}

}  // namespace

bool onTarnixDesktop() {
    const char* session = g_getenv("XDG_SESSION_DESKTOP");
    if (session && isTarnix(session)) return true;
    const char* current = g_getenv("XDG_CURRENT_DESKTOP");
    std::string_view desktops = current ? current : "";
    for (;;) {
        size_t colon = desktops.find(':');
        if (isTarnix(desktops.substr(0, colon))) return true;
        if (colon == std::string_view::npos) return false;
        desktops.remove_prefix(colon + 1);
    }
}

}  // namespace velto::status_items
