// Quitting and opening the crash-report folder: shared by both modes.

#include "desktop/velto_desktop.h"

#include <optional>

#include "desktop/launch_environment.h"
#include "desktop/owned.h"

namespace {

// A burst of requests (a script, a shell extension repeating itself) would start a file
// manager for each. While an opening is this recent, the folder is already on its way.
constexpr gint64 reopenAfter = G_USEC_PER_SEC;  // monotonic microseconds
std::optional<gint64> lastOpening;

}  // namespace

// Without a default application this does nothing.
extern "C" void velto_quit(void) {
    if (GApplication* application = g_application_get_default()) g_application_quit(application);
}

extern "C" void velto_open_reports(const char* directory) {
    const gint64 now = g_get_monotonic_time();
    if (lastOpening && now - *lastOpening < reopenAfter) return;
    velto::GText uri(g_filename_to_uri(directory, nullptr, nullptr));
    velto::Ref<GAppLaunchContext> context = velto::userLaunchContext();
    if (!uri || !g_app_info_launch_default_for_uri(uri.get(), context.get(), nullptr)) {
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "Velto could not open the crash report folder.");
        return;
    }
    lastOpening = now;
}
