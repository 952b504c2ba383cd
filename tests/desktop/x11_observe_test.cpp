// What velto_observe reports for the active window, against windows of real processes
// under Xvfb and openbox.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/x11_state.h"
#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

struct Report {
    uint32_t window;
    int32_t pid;
    std::optional<std::string> application, title;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "(0x" << std::hex << r.window << std::dec << ", " << r.pid << ", " << r.application.value_or("none")
               << ", " << r.title.value_or("none") << ")";
}

std::vector<Report> reports;
std::vector<std::string> asked;
bool titlesWanted = true;
std::set<std::string> unwanted;  // besides every application when titles are not wanted

bool wantsTitle(const char* application) {
    asked.emplace_back(application);
    return titlesWanted && !unwanted.contains(application);
}

void windowReported(uint32_t window, int32_t pid, const char* application, const char* title) {
    auto text = [](const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; };
    reports.push_back({window, pid, text(application), text(title)});
}

std::vector<Report> observe(bool wanted = true) {
    reports.clear();
    asked.clear();
    titlesWanted = wanted;
    velto_observe(wantsTitle, windowReported);
    return reports;
}

const Report nothing{0, 0, std::nullopt, std::nullopt};

class Observe : public ::testing::Test {
protected:
    StartedDesktop desktop;
    XClient client;
};

struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<std::string> application, title;  // both none: nothing to record
    bool pid = true;
};

std::string longTitle() {
    std::string title(4095, 'a');
    title += "\xc3\xa9";  // "é" across the 4096-byte cut
    return title + std::string(5000 - title.size(), 'b');
}

TEST_F(Observe, ReportsEachKindOfActiveWindow) {
    ASSERT_TRUE(desktop.started());
    const std::vector<Case> cases{
        {"normal window", {"--type", "normal", "--name", "Notes — draft"}, "X11Window", "Notes — draft"},
        {"no window type", {"--name", "Untyped"}, "X11Window", "Untyped"},
        {"normal among types", {"--type", "dialog", "--type", "normal", "--name", "Both"}, "X11Window", "Both"},
        {"dialog", {"--type", "dialog", "--name", "Open File"}, {}, {}},
        {"utility", {"--type", "utility", "--name", "Palette"}, {}, {}},
        {"only WM_NAME, bytes made valid", {"--wm-name", "caf\xe9"}, "X11Window", "caf\xef\xbf\xbd"},
        {"empty _NET_WM_NAME wins over WM_NAME", {"--name", "", "--wm-name", "Legacy"}, "X11Window", ""},
        {"no title at all", {}, "X11Window", ""},
        {"title cut at 4096 bytes", {"--name", longTitle()}, "X11Window", std::string(4095, 'a') + "\xef\xbf\xbd"},
        {"class made valid", {"--class", "tool,T\xffol", "--name", "T"}, "T\xef\xbf\xbdol", "T"},
        {"WM_CLASS without terminators", {"--raw-class", "abcd", "--name", "Raw"}, "", "Raw"},
        {"no WM_CLASS", {"--no-class", "--name", "Classless"}, {}, {}},
        {"no _NET_WM_PID", {"--no-pid", "--name", "Pidless"}, "X11Window", "Pidless", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureWindow window(c.arguments);
        ASSERT_TRUE(activateAndWait(client, window.id()));
        Report expected =
            c.application ? Report{window.id(), c.pid ? window.pid() : 0, c.application, c.title} : nothing;
        EXPECT_THAT(observe(), ::testing::ElementsAre(expected));
        EXPECT_TRUE(velto_focused(window.id()));
    }
}

TEST_F(Observe, UnwantedApplicationIsReportedWithoutTitleWhateverItsType) {
    for (const char* type : {"normal", "dialog"}) {
        FixtureWindow window({"--class", "secret,Vault", "--type", type, "--name", "Balance"});
        ASSERT_TRUE(activateAndWait(client, window.id()));
        EXPECT_THAT(observe(false), ::testing::ElementsAre(Report{window.id(), window.pid(), "Vault", std::nullopt}));
        EXPECT_THAT(asked, ::testing::ElementsAre("Vault"));
    }
}

TEST_F(Observe, OwnProcessAndOwnWindowCallNeitherCallback) {
    FixtureWindow other({"--name", "Other"});
    FixtureWindow ours({"--pid", std::to_string(getpid()), "--name", "Ours"});
    ASSERT_TRUE(activateAndWait(client, ours.id()));
    EXPECT_THAT(observe(), ::testing::IsEmpty());
    EXPECT_THAT(asked, ::testing::IsEmpty());
    EXPECT_TRUE(velto_focused(ours.id()));
    EXPECT_FALSE(velto_focused(other.id()));

    // The own window counts even without a process id on it.
    client.removeProperty(desktop.ownWindow(), "_NET_WM_PID");
    client.setCardinals(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {desktop.ownWindow()});
    EXPECT_THAT(observe(), ::testing::IsEmpty());
    EXPECT_TRUE(velto_focused(desktop.ownWindow()));
}

TEST_F(Observe, FocusedIsReadFromAnotherThread) {
    FixtureWindow first({"--name", "First"}), second({"--name", "Second"});
    ASSERT_TRUE(activateAndWait(client, first.id()));
    observe();
    bool firstFocused = false, secondFocused = true;
    std::thread reader([&] {
        firstFocused = velto_focused(first.id());
        secondFocused = velto_focused(second.id());
    });
    reader.join();
    EXPECT_TRUE(firstFocused);
    EXPECT_FALSE(secondFocused);
}

TEST_F(Observe, RootOrNoActiveWindowReportsNothingToRecord) {
    FixtureWindow window({"--name", "Any"});
    ASSERT_TRUE(activateAndWait(client, window.id()));
    client.setCardinals(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {client.root()});
    EXPECT_THAT(observe(), ::testing::ElementsAre(nothing));
    client.setCardinals(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {0});
    EXPECT_THAT(observe(), ::testing::ElementsAre(nothing));
    EXPECT_FALSE(velto_focused(window.id()));
}

// Sits between the layer's connection and the X server: a socket pair takes the place of
// the connection's socket, and a thread passes the bytes on both ways, noting each
// property request the layer sends and the round trip it went out in. A round trip ends
// when anything comes back from the server. It must outlive the layer's connection: its
// thread ends when the layer disconnects.
class RequestTap {
public:
    struct Read {
        uint32_t window;
        xcb_atom_t property;
        int trip;  // counted from 1 since the last take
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

    // The property requests sent since the last take; every one the layer waited for has
    // passed the tap.
    std::vector<Read> take() {
        std::lock_guard lock(mutex_);
        trip_ = 0;
        answered_ = true;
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
                if (length <= 0) return;
                {
                    std::lock_guard lock(mutex_);
                    answered_ = true;
                }
                if (!sendAll(tapped_, buffer, length)) return;
            }
            if (ends[0].revents) {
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
        for (;;) {
            if (unread_.size() < 4) return;
            size_t size =
                4 * static_cast<size_t>(static_cast<uint8_t>(unread_[2]) | static_cast<uint8_t>(unread_[3]) << 8);
            if (size == 0) {  // a big request: its length follows
                if (unread_.size() < 8) return;
                size = 4 * static_cast<size_t>(word(4));
            }
            if (unread_.size() < size) return;
            if (static_cast<uint8_t>(unread_[0]) == XCB_GET_PROPERTY) {
                if (std::exchange(answered_, false)) ++trip_;
                reads_.push_back({word(4), word(8), trip_});
            }
            unread_.erase(0, size);
        }
    }

    int server_ = -1;  // the layer's own socket to the server
    int tapped_ = -1;  // the tap's end of the pair that the layer now writes to
    std::thread thread_;
    std::mutex mutex_;
    std::string unread_;  // the start of a request not yet whole
    std::vector<Read> reads_;
    int trip_ = 0;
    bool answered_ = true;
};

// An observation asks for everything it reads in one batch, while the window found active
// last time still is; whatever changed in between, it never asks for the title of an
// application whose titles are not wanted.
class ObserveBatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.started());
        unwanted.clear();
        tap.emplace();
    }
    void TearDown() override { unwanted.clear(); }

    std::optional<RequestTap> tap;  // declared first, so that it ends after the connection
    StartedDesktop desktop;
    XClient client;
};

TEST_F(ObserveBatch, AsksOnceForAnUnchangedWindowAndNeverForAnUnwantedTitle) {
    struct Windows {
        FixtureWindow first{{"--name", "First"}}, second{{"--name", "Second"}};
        FixtureWindow vault{{"--class", "secret,Vault", "--name", "Balance"}};
    };
    struct Change {
        const char* what;
        std::function<uint32_t(Windows&, XClient&)> apply;  // the window active afterwards
        std::optional<std::string> title;                   // reported for it
        bool oneTrip;
    };
    auto same = [](Windows& w, XClient&) { return w.first.id(); };
    auto activate = [](FixtureWindow Windows::*window) {
        return [window](Windows& w, XClient& client) {
            EXPECT_TRUE(activateAndWait(client, (w.*window).id()));
            return (w.*window).id();
        };
    };
    const std::vector<Change> changes{
        {"nothing", same, "First", true},
        {"renamed",
         [](Windows& w, XClient&) {
             w.first.command("name First, renamed");
             return w.first.id();
         },
         "First, renamed", true},
        {"its application excluded",
         [](Windows& w, XClient&) {
             unwanted.insert("X11Window");
             return w.first.id();
         },
         std::nullopt, true},
        {"another window activated", activate(&Windows::second), "Second", false},
        {"an unwanted application's window activated",
         [&](Windows& w, XClient& client) {
             unwanted.insert("Vault");
             return activate(&Windows::vault)(w, client);
         },
         std::nullopt, false},
    };
    const xcb_atom_t netName = client.atom("_NET_WM_NAME");
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        unwanted.clear();
        Windows windows;
        ASSERT_TRUE(activateAndWait(client, windows.first.id()));
        observe();
        uint32_t active = change.apply(windows, client);
        tap->take();
        const auto reported = observe();
        const auto reads = tap->take();

        ASSERT_THAT(reported, ::testing::SizeIs(1));
        EXPECT_EQ(reported[0].window, active);
        EXPECT_EQ(reported[0].title, change.title);
        ASSERT_FALSE(reads.empty());
        for (const auto& read : reads) {
            const bool title = read.window == active && (read.property == netName || read.property == XCB_ATOM_WM_NAME);
            EXPECT_TRUE(!change.oneTrip || read.trip == 1) << "property " << read.property << " in trip " << read.trip;
            EXPECT_FALSE(!change.title && title) << "asked for the title of " << read.window;
        }
    }
}

}  // namespace
}  // namespace velto::test
