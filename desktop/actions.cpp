// Quitting and opening the crash-report folder: shared by both modes.

#include "desktop/velto_desktop.h"

#include "desktop/launch_environment.h"
#include "desktop/owned.h"

extern "C" void velto_quit(void) {
    if (GApplication* application = g_application_get_default()) g_application_quit(application);
}

extern "C" void velto_open_reports(const char* directory) {
    velto::GText uri(g_filename_to_uri(directory, nullptr, nullptr));
    velto::Ref<GAppLaunchContext> context = velto::userLaunchContext();
    if (!uri || !g_app_info_launch_default_for_uri(uri.get(), context.get(), nullptr))
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "Velto could not open the crash report folder.");
}
