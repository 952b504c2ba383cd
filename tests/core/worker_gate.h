#pragma once
// Holds a worker thread inside one job until the test opens the gate, so that a test can
// place calls before, during or after a job. The job keeps the gate's state alive, and
// destroying the gate opens it, so a failing test never leaves a worker stuck on freed
// memory.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace velto::test {

class WorkerGate {
public:
    WorkerGate() : state_(std::make_shared<State>()) {}
    ~WorkerGate() { open(); }

    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // To be called on the worker: says it arrived, then waits until the gate opens.
    void pass() const { pass(*state_); }

    // A job that does nothing but pass the gate.
    std::function<void()> job() const {
        return [state = state_] { pass(*state); };
    }

    // Waits until a worker is inside pass().
    void waitUntilEntered() const {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->entered; });
    }

    void open() const {
        {
            std::lock_guard lock(state_->mutex);
            state_->opened = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool opened = false;
    };

    static void pass(State& state) {
        std::unique_lock lock(state.mutex);
        state.entered = true;
        state.changed.notify_all();
        state.changed.wait(lock, [&] { return state.opened; });
    }

    std::shared_ptr<State> state_;
};

}  // namespace velto::test
