#include "app/shell_output.h"

#include <unistd.h>
#include <cerrno>
#include <mutex>

#include "app/shell_json_writer.h"
#include "app/shell_snapshot.h"

namespace velto::Shell {
namespace {

// Held only for the write itself: encoding happens before it is taken, so the visit
// worker and the loop never wait for each other's encoding.
std::mutex& outputLock() {
    static std::mutex lock;
    return lock;
}

// Standard output is written with write(2) directly, never through stdio's buffer, so
// that each line reaches the extension the moment it is complete.
std::error_code writeAll(const std::string& bytes) {
    std::lock_guard guard(outputLock());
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

template <class Message>
std::error_code encodeAndWrite(const Message& message) {
    std::string line;
    try {
        line = encode(message);
    } catch (const EncodeError&) {
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    line.push_back('\n');
    return writeAll(line);
}

}  // namespace

// Room for a reply of six rows with long titles, so that the line is seldom reallocated.
constexpr std::size_t typicalLine = 2048;

std::string encode(const Snapshot& snapshot) {
    std::string line;
    line.reserve(typicalLine);
    JsonWriter json(line);
    write(json, snapshot);
    return line;
}

std::string encode(const TabRequest& request) {
    std::string line;
    JsonWriter json(line);
    json.beginObject();
    json.member("id", request.id);
    json.member("sequence", request.sequence);
    json.member("tab", request.tab);
    json.endObject();
    return line;
}

std::error_code write(const Snapshot& snapshot) { return encodeAndWrite(snapshot); }
std::error_code write(const TabRequest& request) { return encodeAndWrite(request); }

}  // namespace velto::Shell
