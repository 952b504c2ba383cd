// The input side of shell mode: the line reader splits the bytes into lines, each line is
// decoded as a command (a refusal is a CommandError and nothing else) alike by the quick
// reader and the general parser, and a decoded window survives the trip through its JSON
// form unchanged.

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

// A summary of the decoded command (its window read back through its JSON form), or the
// refusal's message; anything else thrown ends the run as a finding.
template <class Decoder>
std::string outcome(const std::string& line, Decoder decode) {
    try {
        Shell::Command command = decode(line);
        if (command.window) roundTrip(*command.window);
        nlohmann::json summary = {{"action", static_cast<int>(command.action)}};
        if (command.window) summary["window"] = *command.window;
        if (command.id) summary["id"] = *command.id;
        if (command.sequence) summary["sequence"] = *command.sequence;
        if (command.restore) summary["restore"] = *command.restore;
        if (command.blocked) summary["blocked"] = *command.blocked;
        if (command.excluded) summary["excluded"] = *command.excluded;
        if (command.generation) summary["generation"] = *command.generation;
        return summary.dump();
    } catch (const Shell::CommandError& error) {
        return std::string("refused: ") + error.what();
    }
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
        std::string quick = outcome(line, Shell::decodeCommand);
        require(quick == outcome(line, Shell::decodeCommandWithParser),
                "the quick reader and the general parser disagree on a line");
    }
    close(descriptor);
    return 0;
}
