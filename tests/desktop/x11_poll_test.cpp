// The 55 ms X event poll: which actions one poll sends, in which order, and when it
// forces an observation; driven poll by poll and through the GLib main loop.

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <utility>

#include "desktop/x11_poll.h"
#include "desktop/x11_state.h"
#include "tests/fixtures/x11/x11_request_count.h"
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

// The poll asks the X server nothing itself: an observation's requests go out inside
// velto_observe, when the application takes the observation, and the application's
// callbacks run only there.
struct Report {
    uint32_t window;
    std::optional<std::string> title;
    bool operator==(const Report&) const = default;
};
std::vector<Report> reports;
bool paused = false, observing = false;
int callsOutside = 0;

bool wantsTitleInside(const char*) {
    callsOutside += !observing;
    return true;
}
void keepReport(uint32_t window, int32_t, const char*, const char* title) {
    callsOutside += !observing;
    reports.push_back({window, title ? std::optional<std::string>(title) : std::nullopt});
}

// The application's side: every observe action observes, as the controller does unless
// tracking is paused.
void observingHandler(VeltoAction action, uint64_t datum) {
    recordAction(action, datum);
    if (action != VeltoAction::observe || paused) return;
    observing = true;
    velto_observe(wantsTitleInside, keepReport);
    observing = false;
}

TEST_F(Poll, AsksNothingBeyondTheObservationsTheApplicationTakes) {
    FixtureWindow window({"--name", "Watched"});
    observeActive(window.id());
    x11::state().handler = observingHandler;
    XRequestCount reads(xcb_get_setup(x11::state().connection)->resource_id_base, {{nullptr, XCB_GET_PROPERTY}});
    reports.clear();

    paused = true;
    for (unsigned polls = 0; polls < 2 * x11::forcedAfter; ++polls) desktop.poll();
    EXPECT_EQ(reads.take(), 0);
    EXPECT_TRUE(reports.empty());

    paused = false;
    for (int forced = 1; forced <= 2; ++forced) {
        for (unsigned polls = 1; polls < x11::forcedAfter; ++polls) desktop.poll();
        EXPECT_EQ(reads.take(), 0) << "before forced observation " << forced;
        EXPECT_THAT(desktop.poll(), ElementsAre(observe, tick));
        EXPECT_THAT(std::exchange(reports, {}), ElementsAre(Report{window.id(), "Watched"}));
        EXPECT_GT(reads.take(), 0);  // the count sees the observation's own
    }
    EXPECT_EQ(callsOutside, 0);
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
