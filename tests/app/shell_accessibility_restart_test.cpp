// Shell mode follows tabs again, without being restarted, once the accessibility bus and
// its registry answer again: after the registry was stopped while the program started,
// and after the whole accessibility bus was replaced by a new one.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/owned.h"
#include "tests/app/shell_session.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/harness/desktop_session.h"

namespace velto::test {
namespace {

using nlohmann::json;

// As the extension ticks.
constexpr std::chrono::milliseconds tickInterval{160};
// Several of the program's captures and samples, each waiting out its call time-out.
constexpr std::chrono::milliseconds outage{1500};
// How long a tab switch may take to become a visit once the bus answers again: samples
// that found nothing make the visit memory wait several seconds before the next one.
constexpr std::chrono::seconds recovery{20};

// The accessibility bus there is now, read without libatspi, whose view of the bus is
// what the tests are about.
class AccessibilityBus {
public:
    AccessibilityBus() {
        Ref<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!session) return;
        auto address =
            call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
        if (!address) return;
        const char* text = nullptr;
        g_variant_get(address.get(), "(&s)", &text);
        bus_.reset(g_dbus_connection_new_for_address_sync(
            text,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
    }

    // The process that owns `name` (the registry leaves its launcher, so it is found by
    // name); 0 when none does.
    pid_t owner(const char* name) {
        auto reply = call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
        guint32 pid = 0;
        if (reply) g_variant_get(reply.get(), "(u)", &pid);
        return static_cast<pid_t>(pid);
    }

    // A top-level window of `pid` named `title` is listed through the registry.
    bool showsWindow(pid_t pid, const std::string& title) {
        for (const auto& [name, path] : children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")) {
            if (owner(name.c_str()) != pid) continue;
            for (const auto& [windowName, windowPath] : children(name.c_str(), path.c_str())) {
                auto reply = call(bus_.get(), windowName.c_str(), windowPath.c_str(), "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
                if (!reply) continue;
                GVariant* boxed = nullptr;
                g_variant_get(reply.get(), "(v)", &boxed);
                const Owned<GVariant> value(boxed);
                if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) &&
                    g_variant_get_string(value.get(), nullptr) == title)
                    return true;
            }
        }
        return false;
    }

private:
    static Owned<GVariant> call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                                const char* method, GVariant* arguments, const char* reply) {
        if (!bus) return nullptr;
        return own(g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, G_VARIANT_TYPE(reply),
                                               G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
    }

    std::vector<std::pair<std::string, std::string>> children(const char* name, const char* path) {
        std::vector<std::pair<std::string, std::string>> found;
        auto reply = call(bus_.get(), name, path, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
        if (!reply) return found;
        GVariantIter* items = nullptr;
        g_variant_get(reply.get(), "(a(so))", &items);
        const Owned<GVariantIter> list(items);
        const char* child = nullptr;
        const char* childPath = nullptr;
        while (g_variant_iter_next(list.get(), "(&s&o)", &child, &childPath)) found.emplace_back(child, childPath);
        return found;
    }

    Ref<GDBusConnection> bus_;
};

// The program, the fixture whose tabs it follows, and the outage between them.
class ShellAccessibilityRestart : public ::testing::Test {
protected:
    // Starts the fixture and waits until its window is on the bus.
    void startFixture() {
        app = std::make_unique<FixtureApp>(std::vector<std::string>{}, false);
        ASSERT_TRUE(waitUntil([&] { return AccessibilityBus().showsWindow(app->pid(), app->title()); }));
    }

    // Focuses the fixture's window under `id` and switches its page: the switch must
    // become a visit of its own, which only tab samples that reached the fixture make.
    void followsATabSwitch(uint64_t id) {
        json window = windowJson(id, "velto_fixture", app->title(), {{"processID", app->pid()}});
        const json live = shell->send(focusOn(window))["live"];
        ASSERT_FALSE(live.empty());
        // A tick gets a reply once a sample named the visit's tab; until then a switch
        // is not told apart.
        ASSERT_TRUE(tickUntil(id, [&](const json& seen) { return seen == live; })) << live.dump();
        ASSERT_TRUE(app->command("select-page 1").value("ok", false));
        EXPECT_TRUE(tickUntil(id, [&](const json& seen) { return seen.size() == live.size() + 1; }));
        ASSERT_TRUE(app->command("select-page 0").value("ok", false));
    }

    // Ticks for the window `id` until a reply's visits pass `test`.
    template <class Test>
    bool tickUntil(uint64_t id, Test test) {
        return waitUntil(
            [&] {
                auto reply = shell->sendMaybe(json{{"action", "tick"}, {"id", id}}.dump());
                return reply && test((*reply)["live"]);
            },
            recovery);
    }

    DesktopSession session;
    std::unique_ptr<FixtureApp> app;
    std::unique_ptr<ShellSession> shell;
};

TEST_F(ShellAccessibilityRestart, RegistryStoppedWhileTheProgramStarts) {
    ASSERT_NO_FATAL_FAILURE(startFixture());  // its start brought the registry up
    const pid_t registry = AccessibilityBus().owner("org.a11y.atspi.Registry");
    ASSERT_GT(registry, 0);
    ASSERT_EQ(kill(registry, SIGSTOP), 0);
    shell = std::make_unique<ShellSession>("--shell", "exec", "", std::vector<std::string>{}, true);
    json window = windowJson(1, "velto_fixture", app->title(), {{"processID", app->pid()}});
    shell->send(focusOn(window));
    // The outage lasts while the program captures and samples the window a few times.
    const auto outageEnd = std::chrono::steady_clock::now() + outage;
    while (std::chrono::steady_clock::now() < outageEnd) {
        shell->sendMaybe(json{{"action", "tick"}, {"id", 1}}.dump());
        std::this_thread::sleep_for(tickInterval);
    }
    ASSERT_EQ(kill(registry, SIGCONT), 0);
    followsATabSwitch(1);
}

TEST_F(ShellAccessibilityRestart, AccessibilityBusReplacedWhileTheProgramRuns) {
    ASSERT_NO_FATAL_FAILURE(startFixture());
    shell = std::make_unique<ShellSession>("--shell", "exec", "", std::vector<std::string>{}, true);
    followsATabSwitch(1);

    // A new bus, and the application started again on it; twice, since the bus names of
    // the second bus are those of the first again.
    for (uint64_t id : {2, 3}) {
        app.reset();
        session.stopAccessibility();
        session.startAccessibility();
        ASSERT_NO_FATAL_FAILURE(startFixture());
        followsATabSwitch(id);
    }
    // libatspi's objects of the lost bus were all put back before they were used again.
    EXPECT_EQ(shell->errors().find("CRITICAL"), std::string::npos) << shell->errors();
}

}  // namespace
}  // namespace velto::test
