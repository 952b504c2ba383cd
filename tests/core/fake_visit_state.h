#pragma once
// Test doubles for the visit memory: a clock the test drives, a stored state whose four
// tab answers the test sets, and a capture function that counts its calls.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/monotonic_clock.h"
#include "core/tab_snapshot.h"

namespace velto::test {

// Replaces the monotonic clock while it lives; starts at 1000 s.
class FakeClock {
public:
    FakeClock() : previous_(MonotonicClock::replace(&read)) { seconds().store(1000); }
    ~FakeClock() { MonotonicClock::replace(previous_); }

    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    double now() const { return seconds().load(); }
    void set(double time) { seconds().store(time); }
    void advance(double delta) { seconds().store(seconds().load() + delta); }

private:
    static std::atomic<double>& seconds() {
        static std::atomic<double> value{0};
        return value;
    }
    static double read() { return seconds().load(); }

    MonotonicClock::Source previous_;
};

// What one capture saw, shared by every copy of the state made from it.
struct TabAnswers {
    TabAnswers(int tab, std::string name) : tab(tab), name(std::move(name)) {}
    ~TabAnswers() {
        if (onRelease) {
            onRelease();
        }
    }

    const int tab;           // 0: the capture holds no single tab
    const std::string name;  // tells captures apart
    std::atomic<bool> selected{true};
    std::atomic<bool> open{true};
    std::atomic<int> selectedQuestions{0};
    std::atomic<int> openQuestions{0};
    // Set before the state reaches the worker: runs inside sameTab, e.g. to hold the worker.
    std::function<void()> duringSameTab;
    std::function<void()> onRelease;
};

class FakeState {
public:
    explicit FakeState(std::shared_ptr<TabAnswers> answers) : answers_(std::move(answers)) {}

    bool hasTab() const { return answers_->tab != 0; }
    bool isSelected() const {
        ++answers_->selectedQuestions;
        return answers_->selected.load();
    }
    bool isOpen() const {
        ++answers_->openQuestions;
        return answers_->open.load();
    }
    bool sameTab(const FakeState& other) const {
        if (answers_->duringSameTab) {
            answers_->duringSameTab();
        }
        return hasTab() && answers_->tab == other.answers_->tab;
    }

    const std::string& name() const { return answers_->name; }
    TabAnswers& answers() const { return *answers_; }
    // How many states share this capture.
    long copies() const { return answers_.use_count(); }

private:
    std::shared_ptr<TabAnswers> answers_;
};

static_assert(TabSnapshot<FakeState>);

// A state showing `tab` (0: no single tab), selected and open.
inline FakeState stateOf(int tab, std::string name) {
    return FakeState(std::make_shared<TabAnswers>(tab, std::move(name)));
}

// A capture function whose result the test sets; it counts its calls.
class Capturer {
public:
    using Function = std::function<std::optional<FakeState>()>;

    Capturer() : script_(std::make_shared<Script>()) {}

    // The result of every later call, until changed.
    void willReturn(std::optional<FakeState> state) {
        std::lock_guard guard(script_->mutex);
        script_->result = std::move(state);
    }
    // Runs on the worker at the start of every call, e.g. to hold it.
    void during(std::function<void()> action) {
        std::lock_guard guard(script_->mutex);
        script_->during = std::move(action);
    }
    int calls() const { return script_->calls.load(); }

    Function function() const {
        return [script = script_] {
            ++script->calls;
            std::function<void()> during;
            std::optional<FakeState> result;
            {
                std::lock_guard guard(script->mutex);
                during = script->during;
                result = script->result;
            }
            if (during) {
                during();
            }
            return result;
        };
    }

private:
    struct Script {
        std::mutex mutex;
        std::optional<FakeState> result;
        std::function<void()> during;
        std::atomic<int> calls{0};
    };
    std::shared_ptr<Script> script_;
};

}  // namespace velto::test
