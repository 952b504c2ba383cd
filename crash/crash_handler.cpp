// Installation of the crash handler and the handler itself. Once installed, nothing of
// this state changes except the crashed flag; the handler reads it, writes the report
// with async-signal-safe calls only and passes the signal on.

#include "crash/crash_internal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace velto::crash {
namespace {

struct FatalSignal {
    int number;
    const char* name;
    struct sigaction previous;
};

FatalSignal fatalSignals[] = {
    {SIGSEGV, "SIGSEGV", {}}, {SIGBUS, "SIGBUS", {}},   {SIGILL, "SIGILL", {}},
    {SIGFPE, "SIGFPE", {}},   {SIGABRT, "SIGABRT", {}}, {SIGTRAP, "SIGTRAP", {}},
};

struct HandlerState {
    int directory = -1;
    char* reportName = nullptr;
    char* markerName = nullptr;
    char* header = nullptr;
    pthread_t mainThread{};
    const char* buildID = "";
};

HandlerState state;

// pthread_t is a plain integer on Linux, so the handler compares thread ids without a call.
static_assert(std::is_integral_v<pthread_t>);
std::atomic<unsigned char> crashed{0};
std::atomic<unsigned char> reportDone{0};
std::atomic<pthread_t> reportingThread{0};
static_assert(std::atomic<unsigned char>::is_always_lock_free && std::atomic<pthread_t>::is_always_lock_free);

// How long a second fatal signal on another thread waits for the first report.
constexpr time_t reportWaitSeconds = 5;

FatalSignal* find_signal(int number) {
    for (auto& entry : fatalSignals) {
        if (entry.number == number) return &entry;
    }
    return nullptr;
}

void write_activity(ReportFile& report, const char* label, const std::atomic<VeltoActivity>& slot) {
    write_text(report, label);
    VeltoActivity activity = slot.load(std::memory_order_relaxed);
    if (const char* name = activity_name(activity)) {
        write_text(report, name);
    } else {
        write_decimal(report, static_cast<uint32_t>(activity));
    }
}

void write_report(ReportFile& report, const FatalSignal* entry, const siginfo_t* info, const void* context) {
    write_text(report, state.header);
    write_text(report, "Build ID: ");
    write_text(report, state.buildID[0] != '\0' ? state.buildID : "unmapped");
    write_text(report, "\nCrash time (Unix seconds): ");
    write_decimal(report, static_cast<uint64_t>(time(nullptr)));
    write_text(report, "\nSignal: ");
    write_text(report, entry ? entry->name : "");
    write_text(report, "\nSignal code: ");
    const int64_t code = info->si_code;
    if (code < 0) write_piece(report, "-", 1);
    write_decimal(report, static_cast<uint64_t>(code < 0 ? -code : code));
    if (code > 0 && (info->si_signo == SIGSEGV || info->si_signo == SIGBUS)) {
        write_text(report, "\nFault address: 0x");
        write_hex(report, reinterpret_cast<uintptr_t>(info->si_addr));
    }
    write_text(report, "\nFaulting thread: ");
    write_text(report, pthread_self() == state.mainThread ? "main" : "background");
    write_activity(report, "\nMain: ", mainSlot);
    write_activity(report, "\nVisit worker: ", workerSlot);
    write_text(report, "\nFaulting stack (image + byte offset, newest first)\n");
    write_stack(report, context);
}

// A fatal signal on another thread must not end the process while the first report is
// still being written, so it waits (boundedly) for that report before passing itself on.
void await_first_report() {
    if (reportingThread.load() == pthread_self()) return;
    const time_t start = time(nullptr);
    while (reportDone.load() == 0 && time(nullptr) - start < reportWaitSeconds) {}
}

void crash_signal_handler(int number, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    FatalSignal* entry = find_signal(number);
    if (crashed.exchange(1) == 0) {
        reportingThread.store(pthread_self());
        int fd = openat(state.directory, state.reportName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ReportFile report{fd};
            write_report(report, entry, info, context);
            const bool closed = close(fd) == 0;
            // The oldest report gives way only to a complete one; an empty or cut report
            // says less than the one it would replace, so it goes instead.
            if (!report.whole || !closed) {
                unlinkat(state.directory, state.reportName, 0);
            } else if (state.markerName[0] != '\0') {
                unlinkat(state.directory, state.markerName, 0);
            }
        }
        reportDone.store(1);
    } else {
        await_first_report();
    }
    // Pass the signal on under the action that was in force before, or the default one
    // when that was "ignore", so the process ends as it would have without the handler.
    struct sigaction next {};
    if (entry && !((entry->previous.sa_flags & SA_SIGINFO) == 0 && entry->previous.sa_handler == SIG_IGN)) {
        next = entry->previous;
    } else {
        next.sa_handler = SIG_DFL;
        sigemptyset(&next.sa_mask);
    }
    sigaction(number, &next, nullptr);
    errno = savedErrno;
    raise(number);
}

}  // namespace
}  // namespace velto::crash

extern "C" bool velto_crash_install(const char* directory, const char* reportName, const char* markerName,
                                    const char* header) {
    using namespace velto::crash;
    if (state.directory >= 0) return true;

    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid() || fchmod(fd, 0700) != 0) {
        close(fd);
        return false;
    }
    char* reportCopy = strdup(reportName);
    char* markerCopy = strdup(markerName);
    char* headerCopy = strdup(header);
    if (!reportCopy || !markerCopy || !headerCopy) {
        free(reportCopy);
        free(markerCopy);
        free(headerCopy);
        close(fd);
        return false;
    }
    state.directory = fd;
    state.reportName = reportCopy;
    state.markerName = markerCopy;
    state.header = headerCopy;
    state.mainThread = pthread_self();
    state.buildID = velto_load_images();
    // Kept for as long as the process lives, like the rest of the handler's state.
    bool installed = give_alternate_stack().usable;

    for (auto& entry : fatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = crash_signal_handler;
        sigemptyset(&action.sa_mask);
        // No SA_RESETHAND: a second thread faulting with the same signal would otherwise
        // meet the default action and end the process while the report is being written.
        // The crashed flag keeps the report to one, and the handler resets the action itself.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        if (sigaction(entry.number, &action, &entry.previous) != 0) installed = false;
    }
    return installed;
}
