#pragma once
// Internals shared by the parts of the signal handler. Everything here is static storage
// that the handler reads; nothing is allocated after installation.

#include "crash/velto_crash.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velto::crash {

// The two activity slots; written by one thread each, read by the handler on any thread.
extern std::atomic<VeltoActivity> mainSlot;
extern std::atomic<VeltoActivity> workerSlot;
static_assert(std::atomic<VeltoActivity>::is_always_lock_free);

// Printed name of an activity, or null for a value outside the eight known ones.
const char* activity_name(VeltoActivity activity);

// The report being written, and whether every piece so far went into it whole.
struct ReportFile {
    int fd;
    bool whole = true;
};

// Writes one piece of the report: continues after partial writes and EINTR, gives up on
// any other error or a write of 0 bytes, and then the report is no longer whole: nothing
// more is written into it. Empty pieces are not written.
void write_piece(ReportFile& report, const char* bytes, size_t length);
void write_text(ReportFile& report, const char* text);
// Numbers without leading zeros ("0" for zero), formatted by hand on the stack.
void write_decimal(ReportFile& report, uint64_t value);
void write_hex(ReportFile& report, uint64_t value);

// The stack lines for the interrupted context: its instruction pointer, then the return
// addresses along the saved frame-pointer chain.
void write_stack(ReportFile& report, const void* machineContext);

// An alternate signal stack set up for the calling thread: its mapping (a guard page and
// the stack), or none when the thread had one already. `usable` is false when none could
// be set up.
struct AlternateStack {
    void* mapping = nullptr;
    size_t size = 0;
    bool usable = true;
};
AlternateStack give_alternate_stack();
// The size of the alternate stacks: SIGSTKSZ and what the handler needs beyond it.
size_t alternate_stack_bytes();

// The longest build id a report carries, and room for it as lower-case hex text.
constexpr size_t maximumBuildIDBytes = 64;
using BuildIDText = char[2 * maximumBuildIDBytes + 1];

// Walks the notes of one note segment of `size` bytes; when the GNU build id is among
// them (1 to maximumBuildIDBytes bytes), writes it into `text` and returns true.
bool read_build_id(const unsigned char* notes, size_t size, BuildIDText& text);

}  // namespace velto::crash
