#include "app/program_entry.h"

#include <cstdio>
#include <cstdlib>

#include "app/shell_loop.h"
#include "crash/crash_reports.h"

namespace velto {

bool wantsShellMode(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == "--shell") return true;
    return false;
}

}  // namespace velto

extern "C" int Velto_main(int argc, char** argv) {
    bool shell = velto::wantsShellMode(argc, argv);
    velto::CrashReports::install(shell ? velto::CrashReports::Mode::gnome : velto::CrashReports::Mode::x11);
    if (shell) std::exit(velto::Shell::run());
    std::fputs("Velto: this build has no GTK mode yet; start it with --shell.\n", stderr);
    std::exit(1);
}
