/*
 * Builds a throwaway desktop out of child processes and waits until each service proves usable
 * before starting the next. The order matters: the later services find the bus and the display
 * through environment variables, which must be set in this process before a child is started,
 * since children inherit them. Readiness is polled through signs the services give themselves,
 * such as a file they write, a root window property or an answered call. Teardown runs backwards
 * and removes the runtime directory last.
 */
#include "tests/harness/desktop_session.h"

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <xcb/xcb.h>

#include "desktop/owned.h"

namespace velto::test {
namespace {

// Gives an empty string for a missing file as well as an empty one, so callers can poll before the
// service has written anything.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// openbox is ready once the root window names its supporting-WM check window.
bool windowManagerRunning() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool found = false;
    // xcb_connect returns an object even on failure, which is why the disconnect below is outside
    // this branch.
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // The 1 asks for the atom only if it already exists, so polling does not create it. The
        // length leaves out the terminating zero.
        auto atom =
            reply(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr));
        if (atom && atom->atom != XCB_ATOM_NONE) {
            auto property = reply(xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
            // One window id is 4 bytes; a property that is not set has length 0.
            found = property && xcb_get_property_value_length(property.get()) == 4;
        }
    }
    xcb_disconnect(connection);
    return found;
}

// openbox names its check window before it handles map requests, and drops those that
// come in between: it manages windows once a probe window it was asked to map is viewable.
bool windowManagerManages() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool managed = false;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_window_t probe = xcb_generate_id(connection);
        // Override-redirect stays off, so mapping this window goes through the window manager
        // instead of happening directly.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // The map request is repeated in every round, because an earlier one may have been
        // dropped.
        managed = waitUntil([&] {
            auto attributes = reply(
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, probe), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
            xcb_map_window(connection, probe);
            // Sends the request now; otherwise it could sit in the buffer during the pause between
            // polls.
            xcb_flush(connection);
            return false;
        });
        xcb_destroy_window(connection, probe);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return managed;
}

}  // namespace

bool commandSucceeds(const std::string& shellCommand) {
    // The redirection is appended to the text, so in a list such as "a; b" it would cover only b.
    // Pass a single command.
    int status = std::system((shellCommand + " >/dev/null 2>&1").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

DesktopSession::DesktopSession(DesktopOptions options) {
    char pattern[] = "/tmp/velto-desktop-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the name is copied only
    // afterwards.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "0", 1);
    // Clears what the surrounding session set, so a desktop started without X does not reach the
    // user's display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("AT_SPI_BUS_ADDRESS");

    // Descriptors 3 and 4 of the children carry the bus address and display number.
    std::string addressFile = directory_ + "/dbus.addr";
    // With exec the daemon takes over the shell's PID, so signals sent to this child reach the
    // daemon itself. The same holds for the services below.
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "exec dbus-daemon --session --nofork --nopidfile --address=unix:path=" + directory_ +
                                     "/session_bus --print-address=3 3>" + addressFile},
        std::vector<std::string>{}, false, false);
    // The shell creates the file before the daemon writes to it, so its existence alone proves
    // nothing.
    if (!waitUntil([&] { return !firstLine(addressFile).empty(); }))
        throw std::runtime_error("the session bus did not start");
    busAddress_ = firstLine(addressFile);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);

    if (options.x) {
        std::string displayFile = directory_ + "/display";
        // The server picks a free display number and reports it, so parallel tests do not collide.
        // -noreset keeps it from resetting when its last client leaves, as the probes above do.
        x_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"sh", "-c",
                                     "exec Xvfb -displayfd 4 -screen 0 " + std::to_string(options.screenWidth) + "x" +
                                         std::to_string(options.screenHeight) + "x24 -nolisten tcp -noreset 4>" +
                                         displayFile + " 2>/dev/null"},
            std::vector<std::string>{}, false, false);
        if (!waitUntil([&] { return !firstLine(displayFile).empty(); })) throw std::runtime_error("Xvfb did not start");
        // A file containing 7 becomes ":7".
        display_ = ":" + firstLine(displayFile);
        setenv("DISPLAY", display_.c_str(), 1);
        if (options.windowManager) startWindowManager();
    }
    if (options.accessibility) startAccessibility();
}

DesktopSession::~DesktopSession() {
    // Explicit resets, because the members would otherwise be destroyed only after the directory
    // had been removed.
    accessibility_.reset();
    windowManager_.reset();
    x_.reset();
    bus_.reset();
    std::error_code ignored;
    // The error code form does not throw on a failed removal, which matters in a destructor.
    std::filesystem::remove_all(directory_, ignored);
}

std::vector<pid_t> DesktopSession::servicePids() const {
    std::vector<pid_t> pids;
    for (const auto* service : {&bus_, &x_, &windowManager_, &accessibility_})
        if (*service) pids.push_back((*service)->pid());
    return pids;
}

void DesktopSession::startWindowManager() {
    // The new process starts before the assignment ends an old one, so stop a running window
    // manager first.
    windowManager_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", "exec openbox --sm-disable 2>/dev/null"},
                                       std::vector<std::string>{}, false, false);
    // The probe runs only once the check window is named; either failure ends in the same
    // exception.
    if (!waitUntil(windowManagerRunning) || !windowManagerManages()) throw std::runtime_error("openbox did not start");
}

// Blocks while the destructor of ChildProcess ends and reaps the process.
void DesktopSession::stopWindowManager() { windowManager_.reset(); }

void DesktopSession::startAccessibility() {
    accessibility_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "exec /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 2>/dev/null"},
        std::vector<std::string>{}, false, false);
    // Waits for an actual answer with the bus address, as a started launcher may not serve calls
    // yet.
    if (!waitUntil([] {
            return commandSucceeds(
                "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress");
        }))
        throw std::runtime_error("the accessibility bus did not start");
}

void DesktopSession::stopAccessibility() { accessibility_.reset(); }

}  // namespace velto::test
