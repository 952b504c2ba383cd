#pragma once
// A visit memory of fake states beside a real history, with a driven clock, and the
// helpers the memory's tests share.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "core/history_limits.h"
#include "core/visit_memory.h"
#include "core/window_history.h"
#include "tests/core/fake_visit_state.h"
#include "tests/core/worker_gate.h"

namespace velto::test {

class VisitMemoryFixture : public testing::Test {
public:
    using Memory = VisitMemory<FakeState>;

    FakeClock clock;
    std::shared_ptr<Memory> memory = Memory::create();
    WindowHistory history{HistoryLimits::capacity};

    const Window alpha{1, "Alpha", "one", 101};
    const Window beta{2, "Beta", "two", 102};

    // A fresh memory and an empty history, for the next row of a table.
    void restart() {
        memory = Memory::create();
        history = WindowHistory(HistoryLimits::capacity);
    }

    // Focuses the window and returns the current visit.
    Visit observe(const Window& window) {
        history.observe(window, TimePoint{}, clock.now());
        return *history.currentVisit();
    }

    // Gives the current visit a tab of its own and returns it.
    Visit giveTab() {
        Visit current = *history.currentVisit();
        history.observeTab(current.window(), current.sequence(), std::nullopt, {}, TimePoint{}, clock.now());
        return *history.currentVisit();
    }

    // The name of the state stored for the visit and the kind a restore hands over with it.
    struct Restored {
        std::string name;
        VisitStateKind kind;
        bool operator==(const Restored&) const = default;
        friend void PrintTo(const Restored& restored, std::ostream* out) {
            *out << restored.name << (restored.kind == VisitStateKind::departure ? " (departure)" : " (sampled)");
        }
    };
    std::optional<Restored> restored(const Visit& visit) {
        auto seen = std::make_shared<std::optional<Restored>>();
        memory->restore(visit, [seen](const FakeState& state, VisitStateKind kind, const Memory::ValidityTest&) {
            *seen = Restored{state.name(), kind};
        });
        memory->drain();
        return *seen;
    }
    // The name alone (read back through a restore).
    std::optional<std::string> stored(const Visit& visit) {
        std::optional<Restored> seen = restored(visit);
        return seen ? std::optional(seen->name) : std::nullopt;
    }

    void save(const Visit& visit, std::optional<FakeState> state) {
        memory->saveDeparture(visit, [state] { return state; });
    }

    // Queues a job that holds the worker until the gate opens, and waits until it does.
    void hold(const WorkerGate& gate) {
        memory->saveDeparture(Visit(999, beta, TimePoint{}), [pass = gate.job()] {
            pass();
            return std::optional<FakeState>();
        });
        gate.waitUntilEntered();
    }
};

}  // namespace velto::test
