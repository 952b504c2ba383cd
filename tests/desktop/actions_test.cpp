/*
 * Collects GLib warnings in a shared vector through a temporary log handler, to show that a
 * relative report folder ends in exactly one warning and that quitting without a running
 * application returns normally.
 */
#include "desktop/velto_desktop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> warnings;

void recordWarning(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    // GLib passes a null domain for messages logged without one, hence the leading bar.
    warnings.push_back(std::string(domain ? domain : "") + "|" + message);
}

TEST(OpenReports, RelativePathOnlyLogsTheWarning) {
    warnings.clear();
    guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, recordWarning, nullptr);
    velto_open_reports("relative/crashes");
    g_log_remove_handler(nullptr, handler);
    EXPECT_EQ(warnings, std::vector<std::string>{"|Velto could not open the crash report folder."});
}

TEST(Quit, WithoutARunningApplicationDoesNothing) {
    velto_quit();
    SUCCEED();
}

}  // namespace
