// Writing the report piece by piece with async-signal-safe calls only.

#include "crash/crash_internal.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace velto::crash {

void write_piece(ReportFile& report, const char* bytes, size_t length) {
    // Once a piece is lost (a full disk, a file size limit) the report is not kept anyway.
    while (report.whole && length > 0) {
        ssize_t written = write(report.fd, bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            report.whole = false;
        }
    }
}

void write_text(ReportFile& report, const char* text) { write_piece(report, text, strlen(text)); }

namespace {

// Digits from the lowest upwards into the end of a buffer large enough for 64 bits.
void write_number(ReportFile& report, uint64_t value, unsigned base) {
    static const char digits[] = "0123456789abcdef";
    char buffer[24];
    char* first = buffer + sizeof buffer;
    do {
        *--first = digits[base == 16 ? (value & 0xf) : (value % 10)];
        value = base == 16 ? (value >> 4) : (value / 10);
    } while (value != 0);
    write_piece(report, first, static_cast<size_t>(buffer + sizeof buffer - first));
}

}  // namespace

void write_decimal(ReportFile& report, uint64_t value) { write_number(report, value, 10); }

void write_hex(ReportFile& report, uint64_t value) { write_number(report, value, 16); }

}  // namespace velto::crash
