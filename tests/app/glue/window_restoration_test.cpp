// The window-restoration glue against a recording desktop layer: what is called, in which
// order, on which thread's behalf, and with which request.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "app/shell_output.h"
#include "app/shell_snapshot.h"
#include "app/visit_tracker.h"
#include "app/window_restoration.h"
#include "core/monotonic_clock.h"
#include "tests/app/glue/glue_fixture.h"
#include "tests/app/glue/recording_desktop.h"
#include "tests/app/glue/stdout_capture.h"

namespace velto::test {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

Visit visitOf(int64_t sequence, uint64_t id, std::optional<int32_t> pid, std::string title = "title",
              std::optional<std::string> busName = std::nullopt, std::optional<std::string> objectPath = std::nullopt) {
    Window window =
        Window::fromFields(id, "app", std::move(title), pid, std::nullopt, std::move(busName), std::move(objectPath));
    return Visit(sequence, window, std::chrono::system_clock::now());
}

VisitTransition departing(const Visit& visit) { return VisitTransition(visit, std::nullopt); }
VisitTransition arriving(const Visit& visit) { return VisitTransition(std::nullopt, visit); }

class Glue : public GlueTest {
protected:
    // Stores a capture for the visit, as leaving it does, and forgets the calls so far.
    void leave(WindowRestoration& restoration, const Visit& visit) {
        restoration.apply(departing(visit));
        restoration.memory->drain();
        desktop().takeCalls();
    }
};

TEST_F(Glue, ShellModeSavesAndRestoresWithoutFramesOrFocusTests) {
    WindowRestoration restoration(false);
    Visit a = visitOf(1, 10, 5, "A title", ":1.7", "/org/example/A");
    Visit d = visitOf(3, 30, 7, "D title");
    leave(restoration, a);

    std::vector<bool> answers;
    desktop().onRestore = [&](const VeltoCapture*, const VeltoRestoreRequest& request) {
        answers.push_back(request.isActive(request.context));
    };
    restoration.apply(VisitTransition(d, a));
    restoration.memory->drain();
    // The departed window is captured before the destination is restored, on one worker.
    EXPECT_THAT(desktop().takeCalls(),
                ElementsAre("capture 7 D title", "restore 1 window 0 bus :1.7 path /org/example/A"));
    EXPECT_THAT(answers, ElementsAre(true));
    EXPECT_THAT(restoration.frames, IsEmpty());
}

TEST_F(Glue, AbsentBusNameAndObjectPathAreEmptyTexts) {
    WindowRestoration restoration(false);
    Visit a = visitOf(1, 10, 5);
    leave(restoration, a);
    restoration.apply(arriving(a));
    restoration.memory->drain();
    EXPECT_THAT(desktop().takeCalls(), ElementsAre("restore 1 window 0 bus  path "));
}

TEST_F(Glue, WithoutAUsableProcessNothingIsCaptured) {
    WindowRestoration restoration(false);
    for (std::optional<int32_t> pid : {std::optional<int32_t>(), std::optional<int32_t>(0), std::optional<int32_t>(-4)})
        EXPECT_FALSE(captureWindow(visitOf(1, 10, pid).window()));
    EXPECT_THAT(desktop().takeCalls(), IsEmpty());

    desktop().captureFails = true;
    EXPECT_FALSE(captureDeparture(visitOf(1, 10, 5, "t")));
    EXPECT_THAT(desktop().takeCalls(), ElementsAre("capture 5 t"));
}

TEST_F(Glue, TheLastCopyOfAStateDiscardsItsCaptureOnce) {
    int before = desktop().live;
    {
        std::optional<LiveState> state = captureWindow(visitOf(1, 10, 5).window());
        ASSERT_TRUE(state);
        LiveState copy = *state;
        EXPECT_EQ(copy.handle(), state->handle());
        state.reset();
        EXPECT_EQ(desktop().live, before + 1);
    }
    EXPECT_EQ(desktop().live, before);
}

TEST_F(Glue, AStateOfANullCaptureIsRefusedAndDiscardsNothing) {
    int before = desktop().live;
    EXPECT_THROW(LiveState(nullptr), std::invalid_argument);
    EXPECT_THAT(desktop().takeCalls(), IsEmpty());
    EXPECT_EQ(desktop().live, before);
}

TEST_F(Glue, ARestoreThatWasCancelledDoesNotRun) {
    WindowRestoration restoration(false);
    Visit a = visitOf(1, 10, 5);
    leave(restoration, a);
    // The worker is held inside the capture of another departure while the restore is
    // queued behind it and then cancelled by a newer transition.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    desktop().onCapture = [released] { released.wait(); };
    restoration.apply(departing(visitOf(2, 20, 6, "B")));
    restoration.apply(arriving(a));
    restoration.apply(VisitTransition(std::nullopt, std::nullopt));
    release.set_value();
    restoration.memory->drain();
    EXPECT_THAT(desktop().takeCalls(), ElementsAre("capture 6 B"));
}

TEST_F(Glue, X11ModeSavesTheFrameAtOnceAndMovesTheWindowBack) {
    WindowRestoration restoration(true);
    Visit a = visitOf(1, 10, 5);
    restoration.apply(departing(a));
    // Read on the owner's thread, before the capture runs on the worker.
    EXPECT_EQ(desktop().takeCalls().front(), "frame 10");
    ASSERT_EQ(restoration.frames.count(1), 1u);
    EXPECT_EQ(restoration.frames[1].width, 333u);
    restoration.memory->drain();
    desktop().takeCalls();

    desktop().onRestore = [&](const VeltoCapture*, const VeltoRestoreRequest& request) {
        request.isActive(request.context);
    };
    restoration.apply(arriving(a));
    restoration.memory->drain();
    // Moved at once on the owner's thread, before the restore was queued.
    EXPECT_THAT(desktop().takeCalls(),
                ElementsAre("move 10 11,22 333x444", "restore 1 window 10 bus  path ", "focused 10"));
    EXPECT_EQ(restoration.frames.count(1), 1u);  // kept for the next arrival
}

TEST_F(Glue, AnUnreadableFrameDropsTheSavedOneSoNothingIsMovedLater) {
    WindowRestoration restoration(true);
    Visit a = visitOf(1, 10, 5);
    restoration.apply(departing(a));
    desktop().frameReadable = false;  // maximized when left the second time
    restoration.apply(departing(a));
    EXPECT_EQ(restoration.frames.count(1), 0u);
    restoration.memory->drain();
    desktop().takeCalls();
    restoration.apply(arriving(a));
    restoration.memory->drain();
    EXPECT_THAT(desktop().takeCalls(), ElementsAre("restore 2 window 10 bus  path "));  // no move
}

// A state stored because a sample saw the window's tab: arriving at its visit moves the
// window back to the frame it was left with, and restores the tab alone. Leaving the visit
// captured another tab (the fake's captures never show the same tab), which left it.
TEST_F(Glue, ASampledStateBringsBackTheFrameAndOnlyItsTab) {
    VisitTracker tracker(true);
    desktop().hasTab = true;
    Window tabbed = visitOf(1, 10, 5).window(), other = visitOf(2, 20, 6, "B").window();
    tracker.observe(tabbed, true);
    for (int call = 0; call < 2; ++call) {  // the sample, then the call that commits it
        tracker.track(tabbed);
        tracker.restoration().memory->drain();
    }
    ASSERT_TRUE(tracker.history().currentVisit()->tab());
    tracker.observe(other, true);
    tracker.restoration().memory->drain();
    desktop().takeCalls();

    ASSERT_TRUE(tracker.request(1));
    tracker.observe(tabbed, true);
    tracker.restoration().memory->drain();
    // The other window's frame and capture, as it is left, on two threads.
    EXPECT_THAT(desktop().takeCalls(), UnorderedElementsAre("frame 20", "capture 6 B", "move 10 11,22 333x444",
                                                            "restoreTab 1 window 10 bus  path "));
}

TEST_F(Glue, InX11ModeARestoreStopsWhenItsWindowLosesTheFocus) {
    WindowRestoration restoration(true);
    Visit a = visitOf(1, 10, 5);
    leave(restoration, a);
    std::vector<bool> answers;
    desktop().onRestore = [&](const VeltoCapture*, const VeltoRestoreRequest& request) {
        answers.push_back(request.isActive(request.context));
        desktop().focused = false;
        answers.push_back(request.isActive(request.context));
    };
    restoration.apply(arriving(a));
    restoration.memory->drain();
    EXPECT_THAT(answers, ElementsAre(true, false));
}

TEST_F(Glue, AnIdBeyondThirtyTwoBitsIsNoX11WindowAndIsSkipped) {
    WindowRestoration restoration(true);
    Visit big = visitOf(1, (uint64_t(1) << 32) + 10, 5);
    restoration.apply(departing(big));
    restoration.memory->drain();
    restoration.apply(arriving(big));
    restoration.memory->drain();
    // The state is still captured; no frame is read and nothing is restored into a window
    // that the id cannot name.
    EXPECT_THAT(desktop().takeCalls(), ElementsAre("capture 5 title"));
    EXPECT_THAT(restoration.frames, IsEmpty());
}

TEST(RestoreCallbacks, ANullContextIsNeverActive) {
    EXPECT_FALSE(isActive(nullptr));
    EXPECT_FALSE(requestTab(nullptr, 3));
}

TEST(RestoreCallbacks, ATabRequestIsOneLineOnlyWhileTheRestoreIsCurrent) {
    bool current = true;
    FocusCheck check{[&] { return current; }, visitOf(12, 77, 5)};
    StdoutCapture output;
    EXPECT_TRUE(requestTab(&check, 3));
    current = false;
    EXPECT_FALSE(requestTab(&check, 4));
    std::string text = output.stop();
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(json::parse(text), (json{{"tab", 3}, {"id", 77}, {"sequence", 12}}));
}

TEST(RestoreCallbacks, AFailedTabRequestWriteAnswersFalse) {
    FocusCheck check{[] { return true; }, visitOf(12, 77, 5)};
    int saved = dup(STDOUT_FILENO);
    close(STDOUT_FILENO);
    bool sent = requestTab(&check, 3);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_FALSE(sent);
}

// How the loop hands over its snapshots: each written at once, or queued as the loop
// does while more commands wait (held back until a flush, or until enough has gathered).
struct SnapshotWriter {
    const char* name;
    bool queued;
};

void PrintTo(const SnapshotWriter& writer, std::ostream* out) { *out << writer.name; }

class GlueOutput : public Glue, public ::testing::WithParamInterface<SnapshotWriter> {
protected:
    static std::error_code hand(const Shell::Snapshot& snapshot) {
        return GetParam().queued ? Shell::queue(snapshot) : Shell::write(snapshot);
    }
};

INSTANTIATE_TEST_SUITE_P(Shell, GlueOutput,
                         ::testing::Values(SnapshotWriter{"WrittenAtOnce", false}, SnapshotWriter{"Queued", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tab requests written on the visit worker while the loop writes snapshots come out as
// whole lines. Each snapshot is larger than the pipe holds (64 KB), far above its atomic
// write size (4 KB), so its write waits for the reader midway and, without the output
// lock, a tab request lands inside it.
TEST_P(GlueOutput, TabRequestsFromTheWorkerNeverInterleaveWithSnapshots) {
    constexpr int snapshots = 200;
    const std::string title(100000, 't');
    WindowRestoration restoration(false);
    Visit a = visitOf(12, 77, 5, title);
    leave(restoration, a);
    // The worker writes tab requests from before the first snapshot until the last one.
    std::promise<void> started;
    std::atomic<bool> finished = false;
    int tabs = 0;
    desktop().onRestore = [&](const VeltoCapture*, const VeltoRestoreRequest& request) {
        started.set_value();
        for (; !finished || tabs == 0; ++tabs) ASSERT_TRUE(request.requestTab(request.context, 1 + tabs % 9));
    };
    Shell::Snapshot snapshot;
    snapshot.rows.push_back(Shell::Row{12, a.window(), "12:00"});
    snapshot.live = {12};

    int tabLines = 0, snapshotLines = 0;
    {
        StdoutCapture output;
        restoration.apply(arriving(a));
        started.get_future().wait();
        for (int i = 0; i < snapshots; ++i) ASSERT_FALSE(hand(snapshot));
        ASSERT_FALSE(Shell::flush());
        finished = true;
        restoration.memory->drain();
        for (const std::string& line : output.lines()) {
            json message = json::parse(line, nullptr, false);
            ASSERT_FALSE(message.is_discarded()) << line.substr(0, 200);
            if (message.contains("tab")) {
                EXPECT_EQ(message.size(), 3u);
                ++tabLines;
            } else {
                EXPECT_EQ(message["rows"][0]["window"]["title"], title);
                ++snapshotLines;
            }
        }
    }
    EXPECT_EQ(snapshotLines, snapshots);
    EXPECT_EQ(tabLines, tabs);
}

json generationOrTab(const std::string& line) {
    json message = json::parse(line);
    return message.contains("tab") ? message["tab"] : message["generation"];
}

// Queued snapshots stay back only until the next line from anywhere: a tab request from
// the worker goes out after the snapshots queued before it, never ahead of them.
TEST(ShellOutput, QueuedSnapshotsGoOutBeforeALaterTabRequestAndAtTheFlush) {
    StdoutCapture output;
    Shell::Snapshot snapshot;
    for (int64_t generation : {1, 2}) {
        snapshot.generation = generation;
        ASSERT_FALSE(Shell::queue(snapshot));
    }
    std::error_code tabFailure;
    std::thread worker([&] { tabFailure = Shell::write(Shell::TabRequest{7, 77, 12}); });
    worker.join();
    EXPECT_FALSE(tabFailure);
    snapshot.generation = 3;
    ASSERT_FALSE(Shell::queue(snapshot));
    ASSERT_FALSE(Shell::flush());
    ASSERT_FALSE(Shell::flush());  // nothing is written twice
    std::vector<json> order;
    for (const std::string& line : output.lines()) order.push_back(generationOrTab(line));
    EXPECT_EQ(order, (std::vector<json>{1, 2, 7, 3}));
}

// Queued snapshots that a tab request's write took along and lost are reported by the next
// flush, so that the loop learns that its replies did not go out.
TEST(ShellOutput, SnapshotsLostInAFailedTabRequestWriteFailTheNextFlush) {
    Shell::Snapshot snapshot;
    int saved = dup(STDOUT_FILENO);
    close(STDOUT_FILENO);
    std::error_code queued = Shell::queue(snapshot);
    std::error_code tab = Shell::write(Shell::TabRequest{3, 77, 12});
    std::error_code flushed = Shell::flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_FALSE(queued);  // held back: nothing was written yet
    EXPECT_TRUE(tab);
    EXPECT_TRUE(flushed);
    EXPECT_FALSE(Shell::flush());  // reported once
}

TEST(ShellLines, AbsentOptionalsAreLeftOutNeverNull) {
    Shell::Snapshot snapshot;
    json written = json::parse(Shell::encode(snapshot));
    EXPECT_EQ(written, (json{{"generation", 0},
                             {"rows", json::array()},
                             {"back", false},
                             {"forward", false},
                             {"live", json::array()},
                             {"retryAfter", 901},
                             {"holdDuration", 420},
                             {"tabInterval", 160}}));
    snapshot.cursor = 4;
    snapshot.activate = 9;
    snapshot.departed = 3;
    snapshot.previousWindow = 8;
    snapshot.destination = 4;
    written = json::parse(Shell::encode(snapshot));
    for (const char* key : {"cursor", "activate", "departed", "previousWindow", "destination"})
        EXPECT_TRUE(written.contains(key)) << key;
    EXPECT_EQ(Shell::encode(snapshot).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace velto::test
