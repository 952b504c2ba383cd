#include "app/shell_output.h"

#include <unistd.h>
#include <cerrno>
#include <mutex>
#include <utility>

#include "app/shell_json_writer.h"
#include "app/shell_snapshot.h"

namespace velto::Shell {
namespace {

// Past this many bytes held back, queue() writes them out at once: a pipe takes no more
// in one go, and a tab request never waits behind more than one such write.
constexpr std::size_t heldLimit = 1 << 16;

// The lock is held only to hand over bytes and for the write itself: encoding happens
// before it is taken, so the visit worker and the loop never wait for each other's
// encoding.
struct Output {
    std::mutex lock;
    std::string held;      // replies queued and not yet written, whole lines
    std::error_code lost;  // a write of held replies failed in write(); for flush()
};

// Never destroyed: the visit worker may still write a tab request while the process
// exits and runs the destructors of statics.
Output& output() {
    static Output& shared = *new Output;
    return shared;
}

// Standard output is written with write(2) directly, never through stdio's buffer: what
// is handed over goes out when this returns. The caller holds the output lock.
std::error_code writeAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {errno, std::generic_category()};
        if (n == 0) return std::make_error_code(std::errc::io_error);
        done += static_cast<size_t>(n);
    }
    return {};
}

// Writes what is held back; it is gone either way.
std::error_code writeHeld(Output& out) {
    std::error_code failure = writeAll(out.held);
    out.held.clear();
    return failure;
}

// Writes what is held back and then `line`, with one write(2) when something was held.
std::error_code writeAfterHeld(Output& out, const std::string& line) {
    if (out.held.empty()) return writeAll(line);
    out.held.append(line);
    std::error_code failure = writeHeld(out);
    if (failure) out.lost = failure;
    return failure;
}

void write(JsonWriter& json, const TabRequest& request) {
    json.beginObject();
    json.member("id", request.id);
    json.member("sequence", request.sequence);
    json.member("tab", request.tab);
    json.endObject();
}

// The message's line, line feed included, appended to `line`; a text that is not valid
// UTF-8 is an encoding failure.
template <class Message>
std::error_code encodeLine(const Message& message, std::string& line) {
    try {
        {
            JsonWriter json(line);
            write(json, message);
        }
        line.push_back('\n');
    } catch (const EncodeError&) {
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return {};
}

template <class Message>
std::error_code encodeAndWrite(const Message& message) {
    std::string line;
    if (std::error_code failure = encodeLine(message, line)) return failure;
    Output& out = output();
    std::lock_guard guard(out.lock);
    return writeAfterHeld(out, line);
}

template <class Message>
std::string encodeMessage(const Message& message) {
    std::string line;
    {
        JsonWriter json(line);
        write(json, message);
    }
    return line;
}

}  // namespace

std::string encode(const Snapshot& snapshot) { return encodeMessage(snapshot); }
std::string encode(const TabRequest& request) { return encodeMessage(request); }

std::error_code write(const Snapshot& snapshot) { return encodeAndWrite(snapshot); }
std::error_code write(const TabRequest& request) { return encodeAndWrite(request); }

std::error_code queue(const Snapshot& snapshot) {
    // Kept from reply to reply, so that its room is reused.
    thread_local std::string line;
    line.clear();
    if (std::error_code failure = encodeLine(snapshot, line)) return failure;
    Output& out = output();
    std::lock_guard guard(out.lock);
    out.held.append(line);
    if (out.held.size() < heldLimit) return {};
    return writeHeld(out);
}

std::error_code flush() {
    Output& out = output();
    std::lock_guard guard(out.lock);
    std::error_code failure = std::exchange(out.lost, {});
    if (!out.held.empty()) {
        std::error_code written = writeHeld(out);
        if (!failure) failure = written;
    }
    return failure;
}

}  // namespace velto::Shell
