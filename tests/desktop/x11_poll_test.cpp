// The 55 ms X event poll: which actions one poll sends, in which order, and when it
// forces an observation, and what the observations ask ahead for the forced one; driven
// poll by poll and through the GLib main loop.

#include <fcntl.h>
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/x11_poll.h"
#include "desktop/x11_state.h"
#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Gt;

const Action tick{VeltoAction::tick, 0}, observe{VeltoAction::observe, 0};

void ignoreReport(uint32_t, int32_t, const char*, const char*) {}
bool wantsEveryTitle(const char*) { return true; }

// Sits between the layer's connection and the X server: a socket pair takes the place of
// the connection's socket, and a thread passes the bytes on both ways, noting each
// property request the layer sends. It must outlive the layer's connection: its thread
// ends when the layer disconnects.
class RequestTap {
public:
    struct Read {
        uint32_t window;
        xcb_atom_t property;
    };

    RequestTap() {
        int layer = xcb_get_file_descriptor(x11::state().connection);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
        server_ = fcntl(layer, F_DUPFD_CLOEXEC, 0);
        // The layer's reads expect a socket that does not block, as its own was.
        fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
        dup2(pair[0], layer);
        close(pair[0]);
        tapped_ = pair[1];
        thread_ = std::thread([this] { pass(); });
    }
    ~RequestTap() {
        thread_.join();
        close(tapped_);
        close(server_);
    }
    RequestTap(const RequestTap&) = delete;
    RequestTap& operator=(const RequestTap&) = delete;

    // The property requests sent since the last take, once all that the layer wrote so far
    // has passed the tap.
    std::vector<Read> take() {
        std::unique_lock lock(mutex_);
        if (!passed_.wait_for(lock, std::chrono::seconds(10), [&] { return !reading_ && waiting() == 0; }))
            throw std::runtime_error("the tap is stuck");
        return std::exchange(reads_, {});
    }

private:
    static bool sendAll(int fd, const char* bytes, ssize_t length) {
        while (length > 0) {
            ssize_t sent = write(fd, bytes, static_cast<size_t>(length));
            if (sent < 0 && errno == EAGAIN) {
                pollfd writable{fd, POLLOUT, 0};
                poll(&writable, 1, -1);
                continue;
            }
            if (sent <= 0) return false;
            bytes += sent;
            length -= sent;
        }
        return true;
    }

    void pass() {
        char buffer[65536];
        for (;;) {
            pollfd ends[] = {{tapped_, POLLIN, 0}, {server_, POLLIN, 0}};
            if (poll(ends, 2, -1) < 0) return;
            if (ends[1].revents) {
                ssize_t length = read(server_, buffer, sizeof buffer);
                if (length < 0 && errno == EAGAIN) continue;
                if (length <= 0 || !sendAll(tapped_, buffer, length)) return;
            }
            if (ends[0].revents) {
                {
                    std::lock_guard lock(mutex_);
                    reading_ = true;
                }
                ssize_t length = read(tapped_, buffer, sizeof buffer);
                if (length <= 0) return;  // the layer disconnected
                note(buffer, length);
                if (!sendAll(server_, buffer, length)) return;
            }
        }
    }

    // Splits the layer's bytes into requests: opcode, a byte, then the length in 4-byte
    // units (in the client's byte order, little-endian here).
    void note(const char* bytes, ssize_t length) {
        std::lock_guard lock(mutex_);
        unread_.append(bytes, static_cast<size_t>(length));
        auto word = [&](size_t at) {
            uint32_t value;
            std::memcpy(&value, unread_.data() + at, sizeof value);
            return value;
        };
        while (unread_.size() >= 4) {
            size_t size =
                4 * static_cast<size_t>(static_cast<uint8_t>(unread_[2]) | static_cast<uint8_t>(unread_[3]) << 8);
            if (size == 0) {  // a big request: its length follows
                if (unread_.size() < 8) break;
                size = 4 * static_cast<size_t>(word(4));
            }
            if (unread_.size() < size) break;
            if (static_cast<uint8_t>(unread_[0]) == XCB_GET_PROPERTY) reads_.push_back({word(4), word(8)});
            unread_.erase(0, size);
        }
        reading_ = false;
        passed_.notify_all();
    }

    // Bytes the layer wrote that the tap has not read yet.
    int waiting() const {
        int bytes = 0;
        return ioctl(tapped_, FIONREAD, &bytes) == 0 ? bytes : 0;
    }

    int server_ = -1;  // the layer's own socket to the server
    int tapped_ = -1;  // the tap's end of the pair that the layer now writes to
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable passed_;
    bool reading_ = false;  // between reading the layer's bytes and noting them
    std::string unread_;    // the start of a request not yet whole
    std::vector<Read> reads_;
};

class Poll : public ::testing::Test {
protected:
    // Observes the window, which makes its title changes and destruction reach the
    // poll, and drains what the activation left in the queue.
    void observeActive(uint32_t window) {
        ASSERT_TRUE(activateAndWait(client, window));
        velto_observe(wantsEveryTitle, ignoreReport);
        desktop.poll();
    }

    std::optional<RequestTap> requests;  // declared first: it ends once the layer disconnects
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

// Each observation asks ahead for what the next forced one reads; those replies must
// never stand in for what changed meanwhile, and no title the application does not want
// is asked for.
struct Report {
    uint32_t window;
    std::optional<std::string> application, title;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "(0x" << std::hex << r.window << std::dec << ", " << r.application.value_or("none") << ", "
               << r.title.value_or("none") << ")";
}

RequestTap* tap = nullptr;
std::vector<Report> reports;
std::vector<size_t> askedBeforeReport;  // property requests from the poll's start to each report
bool titlesWanted = true, paused = false, observing = false;
int callsOutside = 0;

std::optional<std::string> text(const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; }

bool wantsTitleNow(const char*) {
    callsOutside += !observing;
    return titlesWanted;
}
void keepReport(uint32_t window, int32_t, const char* application, const char* title) {
    callsOutside += !observing;
    askedBeforeReport.push_back(tap->take().size());
    reports.push_back({window, text(application), text(title)});
}

// The application's side: every observe action observes, as the controller does unless
// tracking is paused.
void observingHandler(VeltoAction action, uint64_t datum) {
    recordAction(action, datum);
    if (action != VeltoAction::observe || paused) return;
    observing = true;
    velto_observe(wantsTitleNow, keepReport);
    observing = false;
}

class ReadAhead : public Poll {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.started());
        tap = &requests.emplace();
        reports.clear();
        titlesWanted = true;
        paused = false;
        callsOutside = 0;
    }
    void TearDown() override {
        x11::state().handler = recordAction;
        EXPECT_EQ(callsOutside, 0) << "callbacks called outside velto_observe";
    }

    // Observes the window as the last observation before the polls below.
    void observeFirst(const FixtureWindow& window) {
        observeActive(window.id());
        x11::state().handler = observingHandler;
    }

    struct Forced {
        std::vector<Report> reports;
        std::vector<size_t> askedBefore;      // property requests before each report
        std::vector<RequestTap::Read> after;  // the requests that followed the reports
    };
    // Polls up to the next forced observation.
    Forced forcedPoll() {
        for (unsigned polls = 1; polls <= x11::forcedAfter; ++polls) {
            tap->take();
            reports.clear();
            askedBeforeReport.clear();
            auto actions = desktop.poll();
            if (std::ranges::find(actions, observe) != actions.end())
                return {std::exchange(reports, {}), std::exchange(askedBeforeReport, {}), tap->take()};
            if (!tap->take().empty()) ADD_FAILURE() << "asked for properties in poll " << polls;
        }
        ADD_FAILURE() << "no forced observation";
        return {};
    }

    bool asksForTitle(const std::vector<RequestTap::Read>& reads, uint32_t window) {
        const xcb_atom_t name = client.atom("_NET_WM_NAME");
        return std::ranges::any_of(reads, [&](const RequestTap::Read& read) {
            return read.window == window && (read.property == name || read.property == XCB_ATOM_WM_NAME);
        });
    }
};

TEST_F(ReadAhead, UnchangedWindowIsReportedFromTheRepliesReadAhead) {
    FixtureWindow window({"--name", "Steady"});
    const Report steady{window.id(), "X11Window", "Steady"};
    observeFirst(window);
    // What the first observation asked ahead went with the activation's events.
    Forced fresh = forcedPoll();
    EXPECT_THAT(fresh.reports, ElementsAre(steady));
    EXPECT_THAT(fresh.askedBefore, ElementsAre(Gt(0u)));
    EXPECT_TRUE(asksForTitle(fresh.after, window.id()));

    Forced ahead = forcedPoll();
    EXPECT_THAT(ahead.reports, ElementsAre(steady));
    EXPECT_THAT(ahead.askedBefore, ElementsAre(0u));
}

TEST_F(ReadAhead, ChangesAfterTheRequestsWentOutAreReported) {
    struct Windows {
        FixtureWindow first{{"--name", "First"}}, second{{"--name", "Second"}};
    };
    struct Change {
        const char* what;
        std::function<void(Windows&, XClient&)> apply;
        bool polled;  // observed by the next forced poll, or at once by the application
        std::function<Report(const Windows&)> expect;
    };
    auto rename = [](Windows& w, XClient&) { w.first.command("name First, renamed"); };
    auto renamed = [](const Windows& w) { return Report{w.first.id(), "X11Window", "First, renamed"}; };
    const std::vector<Change> changes{
        {"renamed", rename, true, renamed},
        {"renamed, observed before the next poll", rename, false, renamed},
        {"another window activated",
         [](Windows& w, XClient& client) { ASSERT_TRUE(activateAndWait(client, w.second.id())); }, true,
         [](const Windows& w) {
             return Report{w.second.id(), "X11Window", "Second"};
         }},
        {"its class changed, which forces no observation",
         [](Windows& w, XClient& client) {
             const char names[] = "renamed\0Renamed";
             xcb_change_property(client.connection(), XCB_PROP_MODE_REPLACE, w.first.id(), XCB_ATOM_WM_CLASS,
                                 XCB_ATOM_STRING, 8, sizeof names, names);
             client.sync();
         },
         true,
         [](const Windows& w) {
             return Report{w.first.id(), "Renamed", "First"};
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        x11::state().handler = recordAction;
        Windows windows;
        observeFirst(windows.first);
        forcedPoll();  // asks ahead
        change.apply(windows, client);
        if (change.polled) {
            EXPECT_THAT(forcedPoll().reports, ElementsAre(change.expect(windows)));
        } else {
            reports.clear();
            observingHandler(VeltoAction::observe, 0);
            EXPECT_THAT(reports, ElementsAre(change.expect(windows)));
        }
    }
}

TEST_F(ReadAhead, TitleIsNeitherAskedForNorReportedOnceTheApplicationIsNotWanted) {
    FixtureWindow window({"--name", "Private"});
    const Report unwanted{window.id(), "X11Window", std::nullopt};
    observeFirst(window);
    EXPECT_TRUE(asksForTitle(forcedPoll().after, window.id()));

    titlesWanted = false;  // excluded between the requests and the observation
    Forced excluded = forcedPoll();
    EXPECT_THAT(excluded.reports, ElementsAre(unwanted));
    EXPECT_FALSE(asksForTitle(excluded.after, window.id()));

    Forced next = forcedPoll();
    EXPECT_THAT(next.reports, ElementsAre(unwanted));
    EXPECT_THAT(next.askedBefore, ElementsAre(0u));
    EXPECT_FALSE(asksForTitle(next.after, window.id()));
}

TEST_F(ReadAhead, NothingIsAskedForWhileTheObservationsAreNotTaken) {
    FixtureWindow window({"--name", "Paused"});
    const Report watched{window.id(), "X11Window", "Paused"};
    observeFirst(window);
    forcedPoll();  // asks ahead
    paused = true;
    for (int forced = 1; forced <= 2; ++forced) {
        Forced none = forcedPoll();
        EXPECT_TRUE(none.reports.empty());
        EXPECT_TRUE(none.after.empty());
    }

    paused = false;  // resumed: what was asked before the pause is gone, so the first reads afresh
    Forced resumed = forcedPoll();
    EXPECT_THAT(resumed.reports, ElementsAre(watched));
    EXPECT_THAT(resumed.askedBefore, ElementsAre(Gt(0u)));
    Forced ahead = forcedPoll();
    EXPECT_THAT(ahead.reports, ElementsAre(watched));
    EXPECT_THAT(ahead.askedBefore, ElementsAre(0u));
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
