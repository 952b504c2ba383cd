#pragma once
// The one way out of shell mode: every line on standard output goes through write(), from
// the command loop (snapshots) and from the visit worker (tab requests) alike.

#include <cstdint>
#include <string>
#include <system_error>

namespace velto::Shell {

struct Snapshot;

// Asks the shell extension to select tab number `tab` of the window `id`, on behalf of the
// restore of the visit `sequence`.
struct TabRequest {
    int32_t tab = 0;
    uint64_t id = 0;
    int64_t sequence = 0;

    bool operator==(const TabRequest&) const = default;
};

// Encodes the message as one compact JSON line and writes it whole under the output lock.
// Returns the encoding or write failure; an empty error code means the line went out.
// Safe to call from any thread.
std::error_code write(const Snapshot& snapshot);
std::error_code write(const TabRequest& request);

// The encoded form of one message (without the line feed), used by write() and by tests.
// Throws EncodeError (app/shell_json_writer.h) when a text in it is not valid UTF-8.
std::string encode(const Snapshot& snapshot);
std::string encode(const TabRequest& request);

}  // namespace velto::Shell
