#pragma once
// The one way out of shell mode: every line on standard output goes through here, from
// the command loop (snapshots) and from the visit worker (tab requests) alike.
//
// The loop may hold back its replies while more commands are already waiting in its input
// (queue), and writes them all with one write(2) before it waits for input again (flush):
// a burst of commands costs one system call and one wake-up of the reader instead of one
// per line, and a command sent on its own is still answered at once. Lines go out whole
// and in the order they were handed over, whichever thread wrote them.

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

// Encodes the message as one compact JSON line and writes it whole under the output lock,
// after any replies still held back. Returns the encoding or write failure; an empty error
// code means the line went out. Safe to call from any thread.
std::error_code write(const Snapshot& snapshot);
std::error_code write(const TabRequest& request);

// Encodes the reply and holds it back until flush() (or the next write(), or until enough
// has gathered to be worth a write of its own). Returns an encoding failure (nothing is
// held back then) or the failure of a write it made. The command loop's thread only.
std::error_code queue(const Snapshot& snapshot);
// Writes every reply held back. Returns the write failure, also one that lost held-back
// replies in a write() made from another thread since the last flush.
std::error_code flush();

// The encoded form of one message (without the line feed), used by write() and by tests.
// Throws EncodeError (app/shell_json_writer.h) when a text in it is not valid UTF-8.
std::string encode(const Snapshot& snapshot);
std::string encode(const TabRequest& request);

}  // namespace velto::Shell
