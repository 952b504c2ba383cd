#pragma once
// A private desktop for one test process: session bus, Xvfb, openbox and the
// accessibility bus, each a direct child, stopped in reverse order by PID.
// The constructor points this process's environment (DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR, GDK_BACKEND) at it, so libraries used afterwards find it.

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/child_process.h"

namespace velto::test {

struct DesktopOptions {
    bool x = true;
    bool windowManager = true;
    bool accessibility = true;
    int screenWidth = 1280;  // Xvfb screen size in pixels
    int screenHeight = 800;
};

class DesktopSession {
public:
    explicit DesktopSession(DesktopOptions options = {});
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::string& directory() const { return directory_; }  // fresh 0700 runtime dir
    const std::string& display() const { return display_; }      // ":N"
    const std::string& busAddress() const { return busAddress_; }

    // The PIDs of the services running now, in start order.
    std::vector<pid_t> servicePids() const;

    void startWindowManager();
    void stopWindowManager();
    void startAccessibility();
    void stopAccessibility();

private:
    std::string directory_;
    std::string display_;
    std::string busAddress_;
    std::unique_ptr<ChildProcess> bus_, x_, windowManager_, accessibility_;
};

// Runs a command and answers whether it exited with status 0 (its output is dropped).
bool commandSucceeds(const std::string& shellCommand);

}  // namespace velto::test
