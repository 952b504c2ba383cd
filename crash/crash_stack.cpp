// The faulting stack as image-and-offset lines, read along the saved frame pointers.
// Memory is only ever read through a pipe, so a bad frame address makes a write fail
// instead of faulting again inside the handler.

#include "crash/crash_internal.h"

#include <ucontext.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "The crash handler reads x86-64 registers"
#endif

namespace velto::crash {
namespace {

constexpr int maximumReturnLines = 47;
constexpr uintptr_t maximumStackSpan = 8u << 20;

bool write_stack_line(ReportFile& report, uintptr_t address, bool always) {
    const VeltoImage* image = velto_image(address);
    if (image == nullptr && !always) return false;
    write_text(report, image ? image->name : "unmapped");
    write_text(report, " + 0x");
    write_hex(report, image ? address - image->start : address);
    write_piece(report, "\n", 1);
    return true;
}

// Reads the two words at `frame` through the pipe; false when the address is unreadable.
bool read_frame(const int pipe[2], uintptr_t frame, uintptr_t words[2]) {
    return write(pipe[1], reinterpret_cast<const void*>(frame), 16) == 16 && read(pipe[0], words, 16) == 16;
}

}  // namespace

void write_stack(ReportFile& report, const void* machineContext) {
    const auto* context = static_cast<const ucontext_t*>(machineContext);
    const auto instruction = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
    const auto stack = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
    uintptr_t frame = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RBP]);

    write_stack_line(report, instruction, true);
    int channel[2];
    if (pipe(channel) != 0) return;
    for (int lines = 0; lines < maximumReturnLines; ++lines) {
        if (frame % 8 != 0 || frame < stack || frame - stack > maximumStackSpan) break;
        uintptr_t words[2];
        if (!read_frame(channel, frame, words)) break;
        if (words[1] == 0 || !write_stack_line(report, words[1], false)) break;
        if (words[0] <= frame) break;
        frame = words[0];
    }
    close(channel[0]);
    close(channel[1]);
}

}  // namespace velto::crash
