#pragma once
// The texts of the crash-report set-up: report file names and the report header.

#include <sys/types.h>
#include <ctime>
#include <string>
#include <string_view>

namespace velto::crash_text {

// "Velto-" + a new random UUID in upper case + ".log". Throws std::system_error when
// the system gives no random bytes.
std::string newReportName();

// A report's name: "Velto-", a UUID in its standard 8-4-4-4-12 hex form, ".log".
bool isReportName(std::string_view name);

// ISO 8601 in UTC, e.g. 2025-01-31T09:15:00Z.
std::string internetTime(std::time_t seconds);

// One line naming the operating system and the kernel release.
std::string systemDescription();

struct HeaderFacts {
    std::string_view mode;
    std::string_view system;
    pid_t process;
    std::string_view started;
    std::string_view version;  // empty when unknown
    std::string_view build;    // empty when unknown
};

// Five lines, or six with the version line when both version and build are known.
std::string reportHeader(const HeaderFacts& facts);

}  // namespace velto::crash_text
