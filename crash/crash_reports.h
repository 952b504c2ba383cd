#pragma once
// Crash-report set-up: where the reports lie, preparing that directory, composing the
// report header and installing the signal handler; and marking the main thread's work.

#include "crash/velto_crash.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

class CrashReports {
public:
    // The kind of session written into the report header.
    enum class Mode { x11, gnome };
    static std::string_view text(Mode mode);                 // "X11", "GNOME Wayland worker"
    static std::optional<Mode> mode(std::string_view text);  // none for any other text

    // Once, first thing at start-up on the main thread. Never throws; a failing step is
    // logged as one line on standard error and the program runs on without reports.
    static void install(Mode mode);

    // $XDG_STATE_HOME/velto/crashes, or ~/.local/state/velto/crashes; computed at each
    // call, creates nothing. Empty when neither XDG_STATE_HOME, HOME nor the password
    // entry gives an absolute path to start from.
    static std::filesystem::path directory();

    // Sets the main (worker false) or worker slot and returns what it held before.
    static VeltoActivity activity(VeltoActivity activity, bool worker);

    CrashReports() = delete;

private:
    friend struct CrashReportsProbe;  // the directory rules are tested on their own

    // The steps of install(): false, or a throw, when one of them fails.
    static bool installHandler(Mode mode);

    // Creates the directory (0700), prunes it to the ten newest reports and returns the
    // name of the oldest kept one when ten are kept, else "". Throws filesystem_error.
    static std::string prepareDirectory(const std::filesystem::path& directory);
};

}  // namespace velto
