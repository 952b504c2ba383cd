#pragma once
// The real `velto` in GTK mode on a private desktop: its own HOME and XDG folders (kept
// across restarts), its bar window found on the X server, its preferences file read back,
// and its end with the exit status.

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fixtures/x11/x11_support.h"
#include "tests/harness/child_process.h"
#include "tests/harness/desktop_session.h"
#include "tests/harness/test_files.h"

namespace velto::test {

// One desktop per test process with the accessibility bus, so that an outside reader sees
// the program; created at first use and shared by every test of the process.
DesktopSession& gtkDesktop();

// The user's folders of one run (or of several runs in a row): HOME, XDG_CONFIG_HOME,
// XDG_STATE_HOME and XDG_DATA_HOME in a fresh temporary directory.
class VeltoFolders {
public:
    VeltoFolders();

    std::filesystem::path home() const { return root_.path() / "home"; }
    std::filesystem::path config() const { return root_.path() / "config"; }
    std::filesystem::path state() const { return root_.path() / "state"; }
    std::filesystem::path data() const { return root_.path() / "data"; }
    std::filesystem::path preferencesPath() const { return config() / "velto" / "preferences.json"; }
    std::filesystem::path crashDirectory() const { return state() / "velto" / "crashes"; }
    // The preferences file parsed; nothing when it is missing or is no JSON.
    std::optional<nlohmann::json> preferences() const;
    // "NAME=value" entries that point a child at these folders.
    std::vector<std::string> environment() const;

private:
    TemporaryDirectory root_;
};

// A screen rectangle in root-window coordinates.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// `velto` started in GTK mode (no --shell) with GDK_BACKEND=x11 on the current display,
// standard error kept in a file of its own.
class GtkVelto {
public:
    explicit GtkVelto(const VeltoFolders& folders, std::vector<std::string> arguments = {},
                      std::vector<std::string> environment = {});
    ~GtkVelto();  // stops it if it still runs
    GtkVelto(const GtkVelto&) = delete;
    GtkVelto& operator=(const GtkVelto&) = delete;

    pid_t pid() const { return child_->pid(); }
    ChildProcess& child() { return *child_; }
    std::string errors() const;  // everything written to standard error so far

    // Waits until a viewable top-level window of this process titled "Velto" is on the
    // server and returns it (0 when none came in time).
    uint32_t waitForBar(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    uint32_t bar() const { return bar_; }
    // The bar's client area on screen (nothing before waitForBar found it, or once it went).
    std::optional<ScreenRect> barRect();
    // Waits until the bar stands still where the window manager put it.
    std::optional<ScreenRect> settledBarRect();

    // The raw wait status once it ended by itself; nothing when the timeout passed.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // SIGTERM, then the raw wait status.
    std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    TemporaryDirectory output_;
    std::unique_ptr<ChildProcess> child_;
    std::unique_ptr<XClient> client_;
    uint32_t bar_ = 0;
};

// The viewable top-level client windows whose _NET_WM_PID is `pid` (through the window
// manager's frames).
std::vector<uint32_t> windowsOfProcess(XClient& client, pid_t pid);
// The window's title (_NET_WM_NAME, else WM_NAME).
std::string windowTitle(XClient& client, uint32_t window);
// The window's client area in root coordinates.
std::optional<ScreenRect> screenRect(XClient& client, uint32_t window);

// What the outside reader (tests/fixtures/read_velto.py) sees of the process on the
// accessibility bus: frames and, once shown within `waitPopover`, the popover's rows;
// with `press`, it also presses the row of that description. Nothing when it failed.
std::optional<nlohmann::json> readVelto(pid_t pid, double waitPopover = 0, const std::string& press = "");
// The popover's rows once it is shown (nothing when it was not within the timeout).
std::optional<nlohmann::json> popoverRows(pid_t pid, double timeoutSeconds = 10);

// The popover's rows in short: "label TEXT" for a heading or note, "row TITLE" and
// "current TITLE" for visits (a visit row starts with its application's icon; the current
// one ends with a check mark), "button TEXT" and "checked TEXT" for the other buttons.
std::vector<std::string> describeRows(const nlohmann::json& rows);

// Runs a command through the shell (xdotool, wmctrl) and answers whether it succeeded.
bool run(const std::string& shellCommand);

// A plain description of a raw wait status, for failure messages.
std::string describeStatus(std::optional<int> status);
bool exitedWith(std::optional<int> status, int code);

}  // namespace velto::test
