#pragma once
// Shell mode: the GNOME Shell extension drives the program over standard input and output
// with one JSON object per line.

#include <optional>
#include <set>
#include <string>

#include "app/shell_command.h"
#include "app/shell_snapshot.h"
#include "app/visit_tracker.h"
#include "core/visit_transition.h"
#include "core/window.h"

namespace velto::Shell {

// The state kept across commands, and what one command does to it.
class Loop {
public:
    Loop();

    // Applies one command and returns its reply, or nothing when it gets none ("reports",
    // and a "tick" that did not change the history). The reply is the loop's own and
    // stays valid until the next command: its rooms are reused from reply to reply.
    const Snapshot* handle(Command command);

    // The visit worker is woken for the work of commands only by wakeWorker(), which the
    // command loop calls once their replies are written (see VisitMemory::deferWakes).
    void deferWorker() { tracker_.restoration().memory->deferWakes(); }
    void wakeWorker() { tracker_.restoration().memory->wake(); }

    // Waits until the visit worker has run everything queued so far. For tests: the loop
    // itself never waits for the worker.
    void drain() { tracker_.restoration().memory->drain(); }

private:
    void applySettings(const Command& command);
    void focus(Command& command);
    void navigate(int64_t sequence);
    bool tick(const Command& command);
    const Snapshot& reply(const Command& command);

    VisitTracker tracker_{false};
    std::set<std::string> excluded_;
    bool blocked_ = false;
    bool restore_ = true;
    std::optional<Window> focused_;  // the window last recorded by "focus"
    // Per command only.
    std::optional<VisitTransition> transition_;
    std::optional<uint64_t> activate_;
    Snapshot reply_;  // the last reply
};

// Serves commands from standard input until it ends. Returns the process's exit status: 0
// at the end of input, non-zero when standard output or standard input failed. A line that
// is not a valid command is skipped with one line on standard error.
int run();

}  // namespace velto::Shell
