// Writing the report piece by piece with async-signal-safe calls only.

#include "crash/crash_internal.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace velto::crash {

void write_piece(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            return;
        }
    }
}

void write_text(int fd, const char* text) { write_piece(fd, text, strlen(text)); }

namespace {

// Digits from the lowest upwards into the end of a buffer large enough for 64 bits.
void write_number(int fd, uint64_t value, unsigned base) {
    static const char digits[] = "0123456789abcdef";
    char buffer[24];
    char* first = buffer + sizeof buffer;
    do {
        *--first = digits[base == 16 ? (value & 0xf) : (value % 10)];
        value = base == 16 ? (value >> 4) : (value / 10);
    } while (value != 0);
    write_piece(fd, first, static_cast<size_t>(buffer + sizeof buffer - first));
}

}  // namespace

void write_decimal(int fd, uint64_t value) { write_number(fd, value, 10); }

void write_hex(int fd, uint64_t value) { write_number(fd, value, 16); }

}  // namespace velto::crash
