// The shell loop in-process against a recording desktop layer, with windows of real
// process ids, so that captures and restores happen and can be counted: the gates of
// "tick", the settings that drop the stored states, the focused window or a departure
// capture under way, and the exclusion filter by application identity.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "app/shell_command.h"
#include "app/shell_loop.h"
#include "core/monotonic_clock.h"
#include "tests/app/glue/recording_desktop.h"

namespace velto::test {
namespace {

using nlohmann::json;

constexpr uint64_t editorID = 10;
constexpr int32_t editorProcess = 5;
constexpr uint64_t otherID = 20;
constexpr int32_t otherProcess = 6;
constexpr uint64_t unknownID = 987654321;  // no window: "closed" with it only carries settings

json windowOf(uint64_t id, int32_t process, json extra = json::object()) {
    json window{{"id", id},
                {"application", "App" + std::to_string(id)},
                {"title", "title " + std::to_string(id)},
                {"processID", process}};
    window.update(extra);
    return window;
}

json editor(json extra = json::object()) { return windowOf(editorID, editorProcess, std::move(extra)); }
json other() { return windowOf(otherID, otherProcess); }

json focusOn(json window) { return {{"action", "focus"}, {"window", std::move(window)}}; }
json settings(json values) {
    values.update({{"action", "closed"}, {"id", unknownID}});
    return values;
}

// How many of the calls are of this kind ("capture 5", "restore").
int count(const std::vector<std::string>& calls, const std::string& kind) {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(kind); }));
}

std::string joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& call : calls) text += call + "; ";
    return text;
}

// A clock that moves only when the test says so: every restore stays within its time
// however slowly the worker runs, and a tab sample is due only after later().
std::atomic<double> now{1000.0};

class ShellLoop : public ::testing::Test {
protected:
    void SetUp() override {
        desktop().reset();
        desktop().hasTab = true;  // so that a sample makes a tab report and a tick can reply
        now = 1000.0;
        MonotonicClock::replace([] { return now.load(); });
    }
    void TearDown() override {
        loop.drain();
        MonotonicClock::replace(nullptr);
        desktop().reset();
    }

    // Hands one command line to the loop, without waiting for the work it queued.
    std::optional<Shell::Snapshot> handle(const json& command) {
        const Shell::Snapshot* reply = loop.handle(Shell::decodeCommand(command.dump()));
        return reply ? std::optional(*reply) : std::nullopt;
    }
    // Hands one command line to the loop and waits until the work it queued has run.
    std::optional<Shell::Snapshot> send(const json& command) {
        auto reply = handle(command);
        loop.drain();
        return reply;
    }
    // Long enough for every tab sample to be due again.
    static void later() { now = now + 1.0; }

    // Leaves the editor for the other window, so that the editor's state is captured on
    // departure, then goes Back to it: the restores of that arrival.
    int restoresOnReturn() {
        auto back = send({{"action", "back"}});
        EXPECT_TRUE(back && back->activate == editorID);
        desktop().takeCalls();
        send(focusOn(editor()));
        return count(desktop().takeCalls(), "restore");
    }

    Shell::Loop loop;
};

struct TickCase {
    const char* name;
    std::vector<json> before;  // after the editor got the focus
    json tick;                 // the tick's keys besides "action"
    bool samples;              // the tick starts a capture of the editor
    bool replies;              // the tick applies the waiting tab report
};

void PrintTo(const TickCase& tick, std::ostream* out) { *out << tick.name; }

class ShellTick : public ShellLoop, public ::testing::WithParamInterface<TickCase> {};

TEST_P(ShellTick, SamplesOnlyTheFocusedWindowWhileRestoreIsOnAndNothingBlocks) {
    // The focus samples the editor at once; its tab report waits for the next tick.
    send(focusOn(editor()));
    for (const json& command : GetParam().before) send(command);
    desktop().takeCalls();
    later();
    json tick = GetParam().tick;
    tick["action"] = "tick";
    auto reply = send(tick);
    auto calls = desktop().takeCalls();
    EXPECT_EQ(count(calls, "capture " + std::to_string(editorProcess)), GetParam().samples ? 1 : 0) << joined(calls);
    EXPECT_EQ(reply.has_value(), GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(
    Gates, ShellTick,
    ::testing::Values(
        TickCase{"FocusedWindow", {}, {{"id", editorID}}, true, true},
        TickCase{"RestoreOff", {}, {{"id", editorID}, {"restore", false}}, false, false},
        TickCase{"Blocked", {}, {{"id", editorID}, {"blocked", true}}, false, false},
        TickCase{"AnotherWindow", {}, {{"id", otherID}}, false, false},
        TickCase{"NoId", {}, json::object(), false, false},
        // Blocking forgets the focused window: after it, ticks wait for the next focus.
        TickCase{
            "AfterABlockedToggle", {settings({{"blocked", true}}), settings({})}, {{"id", editorID}}, false, false},
        TickCase{"AfterAnExclusionChange",
                 {settings({{"excluded", json::array({"Nobody"})}})},
                 {{"id", editorID}},
                 false,
                 false},
        TickCase{"AfterTheSameExclusion", {settings({{"excluded", json::array()}})}, {{"id", editorID}}, true, true},
        // Off and on again: the waiting report went with the stored states; sampling goes on.
        TickCase{"AfterTheRestoreToggle",
                 {settings({{"restore", false}}), settings({{"restore", true}})},
                 {{"id", editorID}},
                 true,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

struct Between {
    const char* name;
    std::vector<json> commands;  // between leaving the editor and going Back to it
    int restores;
};

void PrintTo(const Between& between, std::ostream* out) { *out << between.name; }

class ShellStoredStates : public ShellLoop, public ::testing::WithParamInterface<Between> {};

TEST_P(ShellStoredStates, AreRestoredOnReturnUnlessTheRestoreToggleDroppedThem) {
    send(focusOn(editor()));
    send(focusOn(other()));
    for (const json& command : GetParam().commands) send(command);
    EXPECT_EQ(restoresOnReturn(), GetParam().restores);
}

INSTANTIATE_TEST_SUITE_P(
    Toggles, ShellStoredStates,
    ::testing::Values(Between{"Nothing", {}, 1}, Between{"RestoreStillOn", {settings({{"restore", true}})}, 1},
                      Between{"RestoreOffAndOn", {settings({{"restore", false}}), settings({{"restore", true}})}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class ShellDepartureCapture : public ShellLoop, public ::testing::WithParamInterface<bool> {};

// A departure capture still running when the excluded applications change is never
// stored: nothing of it comes back on return.
TEST_P(ShellDepartureCapture, UnderWayWhenTheExclusionsChangeIsNotStored) {
    bool changed = GetParam();
    send(focusOn(editor()));
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first = true;
    desktop().onCapture = [&, released] {
        if (!first.exchange(false)) return;
        entered.set_value();
        released.wait();
    };
    handle(focusOn(other()));  // the editor's departure capture runs first on the worker
    entered.get_future().wait();
    handle(settings({{"excluded", changed ? json::array({"Nobody"}) : json::array()}}));
    release.set_value();
    loop.drain();
    desktop().onCapture = nullptr;
    EXPECT_EQ(restoresOnReturn(), changed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Exclusions, ShellDepartureCapture, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Changed" : "Unchanged"; });

// A window without a process id captures nothing, so no capture or sample is queued for
// it, unless it could still change something: its visit holds a state captured while the
// window had a process id, a sample taken then has not reported yet, or a visit of its id
// carries a tab whose stored state the sample would show. The extension may report the
// same window without a process id after it had one, which is how each case comes about.
class ShellWithoutProcess : public ShellLoop {
protected:
    static json editorWithoutProcess() { return editor({{"processID", 0}}); }
};

TEST_F(ShellWithoutProcess, LeavingItStillDropsTheStateItsVisitHeld) {
    desktop().hasTab = false;
    send(focusOn(editor()));
    send(focusOn(other()));
    ASSERT_EQ(restoresOnReturn(), 1);
    send(focusOn(editorWithoutProcess()));  // the same visit, its window changed
    send(focusOn(other()));                 // captures nothing: the old state goes
    EXPECT_EQ(restoresOnReturn(), 0);
}

TEST_F(ShellWithoutProcess, ASampleTakenWhileItHadOneStillReports) {
    send(focusOn(editor()));  // its sample's tab report waits
    send(focusOn(editorWithoutProcess()));
    send(focusOn(other()));
    // Only the report gave the visit its tab and stored state, which now come back.
    EXPECT_EQ(restoresOnReturn(), 1);
}

TEST_F(ShellWithoutProcess, ItIsSampledWhereAVisitOfItsIdCarriesATab) {
    desktop().tabSelected = true;
    send(focusOn(editor()));
    later();
    ASSERT_TRUE(send({{"action", "tick"}, {"id", editorID}}));  // the visit's tab and state
    send(focusOn(windowOf(otherID, 0)));
    send(focusOn(editorWithoutProcess()));  // a new visit: its tab is the stored one
    later();
    auto reply = send({{"action", "tick"}, {"id", editorID}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->live, (std::vector<int64_t>{1, 2, 3}));
}

// Nothing but a tab sample stored a state here (the visit is never left): the state
// still goes, its capture released, once the visit leaves the history.
TEST_F(ShellLoop, AStateATabSampleStoredGoesWithItsVisit) {
    send(focusOn(editor()));
    later();
    ASSERT_TRUE(send({{"action", "tick"}, {"id", editorID}}));  // the sample's state is stored
    int held = desktop().live;
    send({{"action", "closed"}, {"id", editorID}});
    EXPECT_EQ(desktop().live, held - 1);
}

struct Identity {
    const char* name;
    json window;  // the editor's identity keys
    std::string excluded;
    bool filtered;
};

void PrintTo(const Identity& identity, std::ostream* out) { *out << identity.name; }

class ShellExclusionFilter : public ShellLoop, public ::testing::WithParamInterface<Identity> {};

// With no navigation pending, the focus of an excluded window records no visit and
// starts no capture; the identity is the application id, else the application's name.
TEST_P(ShellExclusionFilter, MatchesTheApplicationIdentity) {
    send(focusOn(other()));
    send(settings({{"excluded", json::array({GetParam().excluded})}}));
    desktop().takeCalls();
    auto reply = send(focusOn(editor(GetParam().window)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->live.size(), GetParam().filtered ? 1u : 2u);
    auto calls = desktop().takeCalls();
    EXPECT_EQ(count(calls, "capture " + std::to_string(editorProcess)), GetParam().filtered ? 0 : 1) << joined(calls);
}

const json editorApp{{"application", "Editor"}};
const json editorAppWithID{{"application", "Editor"}, {"applicationID", "org.example.Editor"}};

INSTANTIATE_TEST_SUITE_P(
    Identities, ShellExclusionFilter,
    ::testing::Values(Identity{"ByApplicationID", editorAppWithID, "org.example.Editor", true},
                      Identity{"NotByNameBesideAnID", editorAppWithID, "Editor", false},
                      Identity{"ByNameWithoutAnID", editorApp, "Editor", true},
                      Identity{
                          "ByNameWhenTheIDIsEmpty", {{"application", "Editor"}, {"applicationID", ""}}, "Editor", true},
                      Identity{"NotByAnotherID", editorApp, "org.example.Editor", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::test
