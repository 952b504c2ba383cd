/*
 * Builds the strings that crash-report set-up needs before the handler is installed: a fresh file
 * name and the header block. The name maker and the name check share one prefix and suffix, so
 * pruning recognises the reports made here and passes over other files. The time and system texts
 * reach the header through HeaderFacts; the header is plain concatenation, so each value must
 * already be a single line.
 */
#include "crash/crash_reports_text.h"

#include <sys/random.h>
#include <sys/utsname.h>
#include <array>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <system_error>

namespace velto::crash_text {
namespace {

constexpr std::string_view prefix = "Velto-";
constexpr std::string_view suffix = ".log";
constexpr size_t uuidLength = 36;

bool isHyphenPosition(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of PRETTY_NAME in an os-release file, unquoted; empty when there is none.
std::string prettyName(const char* path) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        std::string_view value(line);
        value.remove_prefix(12);
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        std::string result;
        for (size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it kept as it is; one at the very end
            // stays.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            result += value[i];
        }
        return result;
    }
    return {};
}

}  // namespace

std::string newReportName() {
    std::array<unsigned char, 16> bytes;
    size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on from
    // what is already filled.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::system_error(errno, std::generic_category(), "getrandom");
        filled += static_cast<size_t>(got);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static const char hex[] = "0123456789ABCDEF";
    std::string name(prefix);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Each byte gives two digits, so hyphens before bytes 4, 6, 8 and 10 yield the 8-4-4-4-12
        // grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) name += '-';
        name += hex[bytes[i] >> 4];
        name += hex[bytes[i] & 0xf];
    }
    return name.append(suffix);
}

bool isReportName(std::string_view name) {
    // 6 + 36 + 4 = 46 characters; with the length fixed first, prefix and suffix cannot overlap.
    if (name.size() != prefix.size() + uuidLength + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    std::string_view uuid = name.substr(prefix.size(), uuidLength);
    for (size_t i = 0; i < uuid.size(); ++i) {
        // Lower-case digits pass too, and the version and variant bits are not checked.
        if (isHyphenPosition(i) ? uuid[i] != '-' : !isHexDigit(uuid[i])) return false;
    }
    return true;
}

std::string internetTime(std::time_t seconds) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

std::string systemDescription() {
    std::string pretty = prettyName("/etc/os-release");
    if (pretty.empty()) pretty = prettyName("/usr/lib/os-release");
    struct utsname names {};
    uname(&names);
    std::string kernel = std::string(names.sysname) + " " + names.release;
    std::string text = pretty.empty() ? kernel : pretty + ", " + kernel;
    // The header is line-oriented: no control character may break the line.
    for (char& c : text) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be blanked as well.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return text;
}

std::string reportHeader(const HeaderFacts& facts) {
    std::string header = "Velto crash report\nSession: ";
    header.append(facts.mode).append("\nSystem: ").append(facts.system).append(" (x86_64)\nProcess: ");
    header.append(std::to_string(facts.process)).append("\nStarted: ").append(facts.started).append("\n");
    if (!facts.version.empty() && !facts.build.empty()) {
        header.append("Version: ").append(facts.version).append(" (").append(facts.build).append(")\n");
    }
    return header;
}

}  // namespace velto::crash_text
