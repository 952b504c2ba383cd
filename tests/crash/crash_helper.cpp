// A program that sets up crash reporting and then dies in the way its first argument
// names, so that the tests can read the report it leaves behind. Built without
// optimisation and without sanitizers: the frames must exist, and the handler, not a
// sanitizer runtime, must be the one that sees the signal.
//
//   crash_helper ACTION [gnome]          set up through CrashReports, then ACTION
//   crash_helper direct DIR REPORT MARKER  install the handler directly, then a null write
//   crash_helper as UID DIR ACTION ...   run the rest from DIR as user and group UID
//   crash_helper limit BYTES ACTION ...  run the rest with files limited to BYTES

#include "core/serial_work_queue.h"
#include "crash/crash_reports.h"

#include <grp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

[[gnu::noinline]] void faultNull() {
    int* volatile target = nullptr;
    *target = 1;
}

[[gnu::noinline]] void faultJump() {
    void (*volatile target)() = reinterpret_cast<void (*)()>(0x40);
    target();
}

[[gnu::noinline]] void faultDivide() {
    volatile int one = 1, zero = 0;
    volatile int result = one / zero;
    (void)result;
}

[[gnu::noinline]] void faultIllegal() { __builtin_trap(); }

[[gnu::noinline]] void faultTrap() { asm volatile("int3"); }

[[gnu::noinline]] void faultAbort() { raise(SIGABRT); }

// A read past the end of a file mapping: SIGBUS with the mapping's address.
[[gnu::noinline]] void faultBus() {
    int fd = memfd_create("crash_helper", 0);
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    std::printf("address %p\n", page);
    std::fflush(stdout);
    (void)*static_cast<volatile char*>(page);
}

[[gnu::noinline]] void callFault(void (*fault)()) {
    fault();
    std::puts("survived");
}

[[gnu::noinline]] void recurse(int depth) {
    if (depth == 0) {
        callFault(faultNull);
    } else {
        recurse(depth - 1);
    }
    std::puts("survived");
}

// Deeper than any stack can hold, and unknown to the compiler.
volatile int overflowDepth = 1 << 30;

// Recurses until the thread's stack runs out; the frames keep their frame pointers.
[[gnu::noinline]] int overflow(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == overflowDepth) return 0;
    return overflow(depth + 1) + frame[0];
}

// The overflow in a job of the work queue the visit memory uses.
[[noreturn]] void overflowInWorker() {
    velto::SerialWorkQueue queue("com.quorvane.Velto.visits");
    queue.submit([] { overflow(0); });
    for (;;) pause();
}

// Run after the report was written (the handler passes the signal on to it), on the
// thread's own stack: how much of the alternate stack the handler used, as far as it is
// no longer zero, as the mapping started.
void printAlternateStackUse(int) {
    stack_t stack{};
    sigaltstack(nullptr, &stack);
    const auto* bytes = static_cast<const unsigned char*>(stack.ss_sp);
    size_t untouched = 0;
    while (untouched < stack.ss_size && bytes[untouched] == 0) ++untouched;
    char line[64];
    int length =
        std::snprintf(line, sizeof line, "alternate stack %zu of %zu\n", stack.ss_size - untouched, stack.ss_size);
    if (write(1, line, static_cast<size_t>(length)) != length) _exit(2);
    _exit(0);
}

void* backgroundFault(void*) {
    velto_crash_activity(true, VeltoActivity::stateRestoration);
    callFault(faultNull);
    return nullptr;
}

std::atomic<int> waiting{2};

void* raceFault(void*) {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) {}
    callFault(faultNull);
    return nullptr;
}

void runThreads(void* (*body)(void*), int count) {
    pthread_t threads[2];
    for (int i = 0; i < count; ++i) pthread_create(&threads[i], nullptr, body, nullptr);
    for (int i = 0; i < count; ++i) pthread_join(threads[i], nullptr);
}

// Waits until the precise clock has just passed a whole second: a start there is where
// the precise clock and the coarse one that time() reads disagree about the second.
void awaitNewSecond() {
    struct timespec now {};
    long previous = 0;
    for (;;) {
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_nsec < previous) return;
        previous = now.tv_nsec;
    }
}

bool handlerInstalled() {
    struct sigaction action {};
    sigaction(SIGSEGV, nullptr, &action);
    return (action.sa_flags & SA_SIGINFO) != 0;
}

void fault(const std::string& action) {
    if (action == "null") callFault(faultNull);
    if (action == "strange") {
        velto_crash_activity(true, static_cast<VeltoActivity>(42));
        callFault(faultNull);
    }
    if (action == "jump") callFault(faultJump);
    if (action == "divide") callFault(faultDivide);
    if (action == "illegal") callFault(faultIllegal);
    if (action == "trap") callFault(faultTrap);
    if (action == "abort" || action == "ignoredabort") callFault(faultAbort);
    if (action == "bus") callFault(faultBus);
    if (action == "deep") recurse(60);
    if (action == "overflow") overflow(0);
    if (action == "workeroverflow") overflowInWorker();
    if (action == "thread") runThreads(backgroundFault, 1);
    if (action == "race") runThreads(raceFault, 2);
    if (action == "wait") {
        std::puts("ready");
        std::fflush(stdout);
        char byte;
        while (read(0, &byte, 1) > 0) {}
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The failure line goes to standard error; the tests read it with the output.
    dup2(1, 2);
    umask(0);  // the modes the code asks for are the modes that result
    struct rlimit noCore {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &noCore);
    if (argc < 2) return 2;
    std::string action = argv[1];
    if (action == "as" && argc >= 5) {
        const auto id = static_cast<uid_t>(std::stoul(argv[2]));
        if (chdir(argv[3]) != 0 || setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) return 3;
        argv += 3;
        argc -= 3;
        action = argv[1];
    }

    if (action == "limit" && argc >= 4) {
        // A file that reaches the limit fails its write instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t bytes = std::stoul(argv[2]);
        struct rlimit limit {
            bytes, bytes
        };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        argv += 2;
        argc -= 2;
        action = argv[1];
    }

    if (action == "direct" && argc == 5) {
        std::puts(velto_crash_install(argv[2], argv[3], argv[4], "Header\n") ? "installed" : "failed");
        std::fflush(stdout);
        callFault(faultNull);
        return 1;
    }
    // An ignored signal before installation must still end the process after a report.
    if (action == "ignoredabort") signal(SIGABRT, SIG_IGN);
    if (action == "stackuse") {
        signal(SIGSEGV, printAlternateStackUse);
        action = "null";
    }
    if (action == "newsecond") {
        awaitNewSecond();
        action = "null";
    }
    auto mode = argc > 2 && std::strcmp(argv[2], "gnome") == 0 ? velto::CrashReports::Mode::gnome
                                                               : velto::CrashReports::Mode::x11;
    velto::CrashReports::install(mode);
    velto::CrashReports::activity(VeltoActivity::historyMenu, false);
    velto_crash_activity(true, VeltoActivity::stateRestoration);
    if (action == "install" || action == "twice") {
        std::puts(handlerInstalled() ? "handler" : "no handler");
        if (action == "twice")
            std::puts(velto_crash_install("/nonexistent", "other.log", "", "Other\n") ? "true" : "false");
        std::fflush(stdout);
        if (action == "install") return 0;
        action = "null";
    }
    fault(action);
    return 1;
}
