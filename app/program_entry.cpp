#include "app/program_entry.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/controller.h"
#include "app/shell_loop.h"
#include "core/history_limits.h"
#include "crash/crash_reports.h"

namespace velto {
namespace {

// A process started with standard input, output or error closed would hand that number to
// the next file it opens (the crash-report directory, say) and then read commands from it
// or write replies into it. Each closed one is opened on /dev/null first.
void openStandardDescriptors() {
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, since the ones below it are open by now.
        int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != descriptor) std::_Exit(EXIT_FAILURE);  // nowhere to say so
    }
}

}  // namespace

bool wantsShellMode(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == "--shell") return true;
    return false;
}

}  // namespace velto

extern "C" int Velto_main(int argc, char** argv) {
    velto::openStandardDescriptors();  // before anything opens a file
    bool shell = velto::wantsShellMode(argc, argv);
    velto::CrashReports::install(shell ? velto::CrashReports::Mode::gnome : velto::CrashReports::Mode::x11);
    if (shell) std::exit(velto::Shell::run());
    // The desktop layer's callbacks reach the controller only through the process-wide
    // one; it lives until the process ends.
    velto::setProcessController(new velto::Controller());
    std::exit(velto_run(velto::performAction, velto::HistoryLimits::holdDuration));
}
