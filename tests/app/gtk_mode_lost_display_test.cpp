// GTK mode when its X server goes away, as at every logout: the run ends as Quit ends
// it, with status 0 and the settings changed a moment before saved. On a desktop of the
// suite's own, since its X server is killed.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "core/option.h"
#include "tests/app/gtk_session.h"

namespace velto::test {
namespace {

class GtkModeLostDisplay : public GtkModeTest {
protected:
    static void SetUpTestSuite() { desktop = new DesktopSession(); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }

    static void killXServer() {
        // The services in start order: the session bus, then the X server.
        ASSERT_EQ(kill(desktop->servicePids().at(1), SIGKILL), 0);
    }

    static inline DesktopSession* desktop = nullptr;
};

// Whether some other client holds the passive grab of the side button on the root
// window: the test's own attempt fails while it does (and is let go when it succeeds).
bool heldByAnother(XClient& client, uint8_t button) {
    if (!client.grabButton(button, 0)) return true;
    client.ungrabAll();
    return false;
}

TEST_F(GtkModeLostDisplay, ItEndsWithZeroAndTheLastChangeSaved) {
    auto first = window("First"), second = window("Second");
    ASSERT_NO_FATAL_FAILURE(start());
    visit(*first, "First");
    visit(*second, "Second");
    // With somewhere to go back to, the back button is grabbed while the option is on.
    constexpr uint8_t backButton = 8;
    ASSERT_TRUE(waitUntil([&] { return heldByAnother(client, backButton); }));
    const std::string mouse(label(Option::mouse));
    ASSERT_TRUE(press("Velto", "checked " + mouse));

    // An option is saved with the next save, a second later at the soonest. The button
    // let go shows from outside that the option was switched; the server goes at once.
    auto pressed = readVelto(velto->pid(), 10, mouse);
    ASSERT_TRUE(pressed && (*pressed)["pressed"].get<bool>());
    ASSERT_TRUE(waitUntil([&] { return !heldByAnother(client, backButton); }));
    ASSERT_NO_FATAL_FAILURE(killXServer());

    auto status = velto->wait();
    EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status) << "\n" << velto->errors();
    auto saved = folders.preferences();
    ASSERT_TRUE(saved) << "no preferences file";
    EXPECT_EQ(saved->value(std::string(rawValue(Option::mouse)), true), false) << saved->dump();
}

}  // namespace
}  // namespace velto::test
