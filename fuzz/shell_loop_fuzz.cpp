// The shell loop against the recording desktop layer of the glue tests: every line of the
// input that decodes as a command is handled by one loop, and each reply keeps the
// protocol's invariants. A line "#tabs", "#notabs", "#fail" or "#capture" changes how the
// recording layer answers (captures show a tab; captures fail) from then on.

#include <algorithm>
#include <atomic>
#include <string>

#include "app/shell_command.h"
#include "app/shell_input.h"
#include "app/shell_loop.h"
#include "app/shell_output.h"
#include "core/history_limits.h"
#include "core/monotonic_clock.h"
#include "fuzz/fuzz_input.h"
#include "tests/app/glue/recording_desktop.h"

namespace {

using namespace velto;
using velto::fuzz::require;

constexpr size_t lineLimit = 4096;

// A clock that moves one step per command, so that tab samples fall due and restores run
// out of time after a number of commands, whatever the machine's speed.
std::atomic<double> now{1000.0};
constexpr double step = HistoryLimits::tabInterval / 3;

bool setDesktop(const std::string& line) {
    test::RecordingDesktop& desktop = test::desktop();
    std::lock_guard guard(desktop.lock);
    if (line == "#tabs" || line == "#notabs")
        desktop.hasTab = line == "#tabs";
    else if (line == "#fail" || line == "#capture")
        desktop.captureFails = line == "#fail";
    else
        return false;
    return true;
}

void check(const Shell::Snapshot& snapshot, const Shell::Command& command) {
    require(snapshot.generation == command.generation.value_or(0), "generation not echoed");
    const auto& live = snapshot.live;
    require(std::adjacent_find(live.begin(), live.end(), std::greater_equal<>()) == live.end(),
            "live not strictly ascending");
    require(live.size() <= static_cast<size_t>(HistoryLimits::capacity), "more live visits than the capacity");
    require(snapshot.rows.size() <= static_cast<size_t>(HistoryLimits::menuRows), "more rows than the menu holds");
    for (const Shell::Row& row : snapshot.rows)
        require(std::binary_search(live.begin(), live.end(), row.sequence), "a row that is not live");
    require(Shell::encode(snapshot).find('\n') == std::string::npos, "the encoded reply is not one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool clockReplaced = (MonotonicClock::replace([] { return now.load(); }), true);
    (void)clockReplaced;
    test::desktop().reset();

    int descriptor = fuzz::inputDescriptor(data, size);
    Shell::LineReader reader(descriptor, lineLimit);
    Shell::Loop loop;
    std::string line;
    for (;;) {
        auto status = reader.next(line);
        if (status == Shell::LineReader::Status::end || status == Shell::LineReader::Status::failed) break;
        if (status == Shell::LineReader::Status::tooLong || setDesktop(line)) continue;
        Shell::Command command;
        try {
            command = Shell::decodeCommand(line);
        } catch (const Shell::CommandError&) {
            continue;
        }
        now = now + step;
        if (auto snapshot = loop.handle(command)) check(*snapshot, command);
    }
    loop.drain();
    close(descriptor);
    return 0;
}
