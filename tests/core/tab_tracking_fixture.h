#pragma once
// The visit memory beside a history of one tabbed window (alpha), with the helpers that
// sample it and write the history as "A1(1) A2(2)*".

#include <optional>
#include <string>
#include <utility>

#include "tests/core/visit_memory_fixture.h"

namespace velto::test {

constexpr int none = -1;  // a capture that finds nothing

class TabTrackingFixture : public VisitMemoryFixture {
public:
    Capturer capture;

    void restart() {
        VisitMemoryFixture::restart();
        capture = Capturer();
    }

    Window titled(const std::string& title) const { return Window(alpha.id(), "Alpha", title, 101); }

    bool track(const Window& window) { return memory->track(window, history, capture.function()); }

    // The capture result of a row: nothing, a capture without a single tab (0) or a tab.
    static std::optional<FakeState> captured(int tab, const std::string& name) {
        return tab == none ? std::nullopt : std::optional(stateOf(tab, name));
    }

    // One sample of the window and the call that applies its report, 0.1 s later, so
    // that this second call starts no sample of its own. Returns that call's result.
    bool sampleAndApply(const Window& window, std::optional<FakeState> result) {
        capture.willReturn(std::move(result));
        clock.advance(0.2);
        track(window);
        memory->drain();
        clock.advance(0.1);
        bool changed = track(window);
        memory->drain();
        return changed;
    }

    // Starts a history at a visit of alpha with a tab of its own: A1(1).
    Visit startWithTab(const std::string& title) {
        observe(titled(title));
        return giveTab();
    }

    // A tab switch of alpha recorded directly in the history.
    Visit switchTab(const std::string& title, std::optional<int64_t> matching) {
        Visit current = *history.currentVisit();
        history.observeTab(titled(title), current.sequence(), matching, {}, TimePoint{}, clock.now());
        return *history.currentVisit();
    }

    // "A1(1) A2(2)*": window letter, sequence, tab, and a star on the current visit.
    std::string visits() const {
        std::string text;
        for (const Visit& visit : history.visits()) {
            if (!text.empty()) {
                text += ' ';
            }
            text += visit.window().id() == alpha.id() ? 'A' : 'B';
            text += std::to_string(visit.sequence());
            if (visit.tab()) {
                text += "(" + std::to_string(*visit.tab()) + ")";
            }
            if (history.current() == visit.sequence()) {
                text += '*';
            }
        }
        return text;
    }

    std::optional<std::string> storedAt(int64_t sequence) { return stored(Visit(sequence, alpha, TimePoint{})); }
    std::optional<Restored> restoredAt(int64_t sequence) { return restored(Visit(sequence, alpha, TimePoint{})); }
};

// A state showing `tab` with the given answers.
inline FakeState makeState(int tab, const std::string& name, bool selected = true, bool open = true) {
    FakeState state = stateOf(tab, name);
    state.answers().selected = selected;
    state.answers().open = open;
    return state;
}

}  // namespace velto::test
