// The input side of shell mode: the line reader splits the bytes into lines, each line is
// decoded as a command (a refusal is a CommandError and nothing else), and a decoded
// window survives the trip through its JSON form unchanged.

#include <string>

#include <nlohmann/json.hpp>

#include "app/shell_command.h"
#include "app/shell_input.h"
#include "core/window_json.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace velto;
using velto::fuzz::require;

// Small, so that short inputs reach the over-long path too.
constexpr size_t lineLimit = 256;

void roundTrip(const Window& window) {
    nlohmann::json written = window;
    require(written.get<Window>() == window, "a window read back from its JSON differs");
    require(nlohmann::json::parse(written.dump()).get<Window>() == window,
            "a window read back from its JSON text differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int descriptor = fuzz::inputDescriptor(data, size);
    Shell::LineReader reader(descriptor, lineLimit);
    size_t bytes = 0;
    std::string line;
    for (;;) {
        auto status = reader.next(line);
        require(status != Shell::LineReader::Status::failed, "reading the input failed");
        if (status == Shell::LineReader::Status::end) break;
        if (status == Shell::LineReader::Status::tooLong) continue;
        require(line.size() <= lineLimit, "a line is longer than the limit");
        require(line.find('\n') == std::string::npos, "a line holds a line feed");
        bytes += line.size();
        require(bytes <= size, "the lines hold more bytes than the input");
        try {
            Shell::Command command = Shell::decodeCommand(line);
            if (command.window) roundTrip(*command.window);
        } catch (const Shell::CommandError&) {
            // A refused line; anything else thrown ends the run as a finding.
        }
    }
    close(descriptor);
    return 0;
}
