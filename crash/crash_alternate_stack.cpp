// Alternate signal stacks: a thread that overflowed its own stack has no room left for the
// handler, which then runs on a stack of its own instead.

#include "crash/crash_internal.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace velto::crash {
namespace {

// What the handler takes beyond the signal's frame, which SIGSTKSZ covers: its own frames
// (the report's pieces, numbers formatted on the stack, the stack walk) and the system
// calls' wrappers. The unoptimised crash helper of the tests measures it at under 2 KiB;
// this leaves room for the larger frames of a sanitizer build.
constexpr size_t handlerStackBytes = 16 * 1024;

bool has_alternate_stack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

}  // namespace

size_t alternate_stack_bytes() {
    // A sysconf value on current glibc, as large as the machine's signal frames need.
    const size_t system = SIGSTKSZ;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (system + handlerStackBytes + page - 1) / page * page;
}

AlternateStack give_alternate_stack() {
    if (has_alternate_stack()) return {};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = alternate_stack_bytes();
    // One inaccessible page below the stack: a handler that still ran out faults at once
    // instead of writing over whatever lies below.
    void* mapping = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return {nullptr, 0, false};
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, usable + page);
        return {nullptr, 0, false};
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = usable;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, usable + page);
        return {nullptr, 0, false};
    }
    return {mapping, usable + page, true};
}

}  // namespace velto::crash

namespace {

// The stack given to a thread through velto_crash_alternate_stack, given up when it ends.
struct ThreadStack {
    velto::crash::AlternateStack stack;
    ~ThreadStack() {
        if (stack.mapping == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(stack.mapping, stack.size);
    }
};

thread_local ThreadStack threadStack;

}  // namespace

extern "C" bool velto_crash_alternate_stack(void) {
    if (threadStack.stack.mapping != nullptr) return true;
    threadStack.stack = velto::crash::give_alternate_stack();
    return threadStack.stack.usable;
}
