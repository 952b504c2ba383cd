// The 55 ms X event poll: which actions one poll sends, in which order, and when it
// forces an observation; driven poll by poll and through the GLib main loop.

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <optional>
#include <string>

#include "desktop/x11_poll.h"
#include "desktop/x11_state.h"
#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

using ::testing::ElementsAre;

const Action tick{VeltoAction::tick, 0}, observe{VeltoAction::observe, 0};

void ignoreReport(uint32_t, int32_t, const char*, const char*) {}
bool wantsEveryTitle(const char*) { return true; }

class Poll : public ::testing::Test {
protected:
    // Observes the window, which makes its title changes and destruction reach the
    // poll, and drains what the activation left in the queue.
    void observeActive(uint32_t window) {
        ASSERT_TRUE(activateAndWait(client, window));
        velto_observe(wantsEveryTitle, ignoreReport);
        desktop.poll();
    }

    StartedDesktop desktop;
    XClient client;
};

TEST_F(Poll, DestroyedWindowSendsClosedThenObserveThenTick) {
    FixtureWindow window({"--name", "Doomed"});
    observeActive(window.id());
    window.command("destroy");
    EXPECT_THAT(desktop.poll(), ElementsAre(Action{VeltoAction::closed, window.id()}, observe, tick));
}

TEST_F(Poll, ActivationAndTheActiveWindowsTitleForceAnObservation) {
    FixtureWindow first({"--name", "First"}), second({"--name", "Second"});
    observeActive(second.id());  // selected too, so that its title changes reach the poll
    observeActive(first.id());

    second.command("name Second, renamed");
    second.command("wm-name Second, renamed");
    client.setCardinals(client.root(), "_VELTO_TEST_NOTE", XCB_ATOM_CARDINAL, {1});
    EXPECT_THAT(desktop.poll(), ElementsAre(tick));

    first.command("name First, renamed");
    EXPECT_THAT(desktop.poll(), ElementsAre(observe, tick));
    first.command("wm-name First, legacy");
    EXPECT_THAT(desktop.poll(), ElementsAre(observe, tick));

    ASSERT_TRUE(activateAndWait(client, second.id()));
    EXPECT_THAT(desktop.poll(), ElementsAre(observe, tick));
}

TEST_F(Poll, ObservesEvery18PollsCountedFromTheLastForcedObservation) {
    auto pollsUntilObserve = [&] {
        for (int polls = 1; polls <= 40; ++polls) {
            auto actions = desktop.poll();
            if (actions == std::vector<Action>{observe, tick}) return polls;
            if (actions != std::vector<Action>{tick}) return -polls;
        }
        return 0;
    };
    EXPECT_EQ(pollsUntilObserve(), 18);
    EXPECT_EQ(pollsUntilObserve(), 18);

    for (int i = 0; i < 5; ++i) desktop.poll();
    client.setCardinals(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {0});  // forces, restarts the count
    EXPECT_EQ(pollsUntilObserve(), 1);
    EXPECT_EQ(pollsUntilObserve(), 18);
}

// The forced observation's requests go out one poll early, so that it finds their
// replies waiting; what they read must never stand in for what changed meanwhile.
struct Report {
    uint32_t window;
    std::optional<std::string> title;
    bool operator==(const Report&) const = default;
};
std::vector<Report> reports;
bool titlesWanted = true;

void keepReport(uint32_t window, int32_t, const char*, const char* title) {
    reports.push_back({window, title ? std::optional<std::string>(title) : std::nullopt});
}
bool wantsTitleNow(const char*) { return titlesWanted; }

bool paused = false;

// The application's side: every observe action observes, as the controller does unless
// tracking is paused.
void observingHandler(VeltoAction action, uint64_t datum) {
    recordAction(action, datum);
    if (action == VeltoAction::observe && !paused) velto_observe(wantsTitleNow, keepReport);
}

class ReadAhead : public Poll {
protected:
    void SetUp() override {
        x11::state().handler = observingHandler;
        reports.clear();
        titlesWanted = true;
        paused = false;
    }

    // Polls until the next poll is the forced one, its requests sent ahead.
    void pollUntilReadAhead() {
        for (int polls = 0; polls < 40 && !x11::state().ahead.sent; ++polls) desktop.poll();
        ASSERT_TRUE(x11::state().ahead.sent);
        reports.clear();
    }

    std::vector<Report> forcedPoll() {
        EXPECT_THAT(desktop.poll(), ElementsAre(observe, tick));
        EXPECT_FALSE(x11::state().ahead.sent);  // taken or dropped, never left for later
        return reports;
    }
};

TEST_F(ReadAhead, UnchangedWindowIsReportedFromTheRepliesReadAhead) {
    FixtureWindow window({"--name", "Steady"});
    observeActive(window.id());
    pollUntilReadAhead();
    EXPECT_TRUE(x11::state().ahead.title.has_value());
    EXPECT_THAT(forcedPoll(), ElementsAre(Report{window.id(), "Steady"}));
}

TEST_F(ReadAhead, ChangesAfterTheRequestsWentOutAreReported) {
    FixtureWindow first({"--name", "First"}), second({"--name", "Second"});
    observeActive(first.id());

    pollUntilReadAhead();
    first.command("name First, renamed");
    EXPECT_THAT(forcedPoll(), ElementsAre(Report{first.id(), "First, renamed"}));

    pollUntilReadAhead();
    ASSERT_TRUE(activateAndWait(client, second.id()));
    EXPECT_THAT(forcedPoll(), ElementsAre(Report{second.id(), "Second"}));
}

TEST_F(ReadAhead, NothingIsAskedForWhileTheObservationsAreNotTaken) {
    FixtureWindow window({"--name", "Paused"});
    observeActive(window.id());
    pollUntilReadAhead();
    paused = true;
    EXPECT_TRUE(forcedPoll().empty());
    for (unsigned polls = 1; polls < x11::forcedAfter; ++polls) {
        desktop.poll();
        EXPECT_FALSE(x11::state().ahead.sent) << "poll " << polls;
    }
    EXPECT_TRUE(forcedPoll().empty());

    paused = false;  // resumed: the next forced observation reads afresh, the one after it ahead
    for (unsigned polls = 1; polls < x11::forcedAfter; ++polls) desktop.poll();
    EXPECT_THAT(forcedPoll(), ElementsAre(Report{window.id(), "Paused"}));
    pollUntilReadAhead();
    EXPECT_THAT(forcedPoll(), ElementsAre(Report{window.id(), "Paused"}));
}

TEST_F(ReadAhead, TitleIsNeitherAskedForNorReportedOnceTheApplicationIsNotWanted) {
    FixtureWindow window({"--name", "Private"});
    observeActive(window.id());

    pollUntilReadAhead();
    titlesWanted = false;  // excluded between the requests and the observation
    EXPECT_THAT(forcedPoll(), ElementsAre(Report{window.id(), std::nullopt}));

    pollUntilReadAhead();
    EXPECT_FALSE(x11::state().ahead.title.has_value());
    EXPECT_THAT(forcedPoll(), ElementsAre(Report{window.id(), std::nullopt}));
}

TEST_F(Poll, RunsEvery55MillisecondsOnTheMainLoop) {
    std::vector<Action> seen;
    while (std::count(seen.begin(), seen.end(), tick) < 18) {
        g_main_context_iteration(nullptr, TRUE);
        auto actions = takeActions();
        seen.insert(seen.end(), actions.begin(), actions.end());
    }
    std::vector<Action> expected(17, tick);
    expected.insert(expected.end(), {observe, tick});
    EXPECT_EQ(seen, expected);
}

TEST_F(Poll, BrokenConnectionQuitsTheApplicationAndEndsThePoll) {
    Ref<GApplication> application(g_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
    g_application_hold(application.get());
    g_signal_connect(application.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer) {
                         // The X server going away, as this connection sees it.
                         shutdown(xcb_get_file_descriptor(x11::state().connection), SHUT_RDWR);
                     }),
                     nullptr);
    EXPECT_EQ(g_application_run(application.get(), 0, nullptr), 0);
    EXPECT_EQ(x11::state().pollSource, 0u);
    g_application_release(application.get());
}

}  // namespace
}  // namespace velto::test
