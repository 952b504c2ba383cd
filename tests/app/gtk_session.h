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

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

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

// A test of the program in GTK mode with fixture windows, on the process's shared desktop:
// it starts the program, clicks the bar, reads the popover and makes visits.
class GtkModeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtkDesktop(); }

    // Starts the program (with these "NAME=value" or "NAME" entries added to its
    // environment); the window active then is its first visit.
    void start(std::vector<std::string> environment = {}) {
        velto = std::make_unique<GtkVelto>(folders, std::vector<std::string>{}, std::move(environment));
        ASSERT_NE(velto->waitForBar(), 0u) << velto->errors();
        auto rect = velto->settledBarRect();
        ASSERT_TRUE(rect);
        bar = *rect;
    }

    // The centre of the bar's n-th button of three (Back, history, Forward).
    std::string barButton(int n) const {
        return std::to_string(bar.x + bar.width * (2 * n + 1) / 6) + " " + std::to_string(bar.y + bar.height / 2);
    }

    std::unique_ptr<FixtureWindow> window(const std::string& title) {
        return std::make_unique<FixtureWindow>(std::vector<std::string>{"--name", title});
    }

    // Shows the popover with a click on the history button, reads its rows and hides it.
    std::optional<std::vector<std::string>> rows() {
        if (!run("xdotool mousemove " + barButton(1) + " click 1")) return std::nullopt;
        auto shown = popoverRows(velto->pid());
        run("xdotool key Escape");
        waitUntil([&] {
            auto read = readVelto(velto->pid());
            return read && (*read)["popover"].is_null();
        });
        if (!shown) return std::nullopt;
        return describeRows(*shown);
    }

    // The popover's rows, shown first with a click on the history button when it is hidden.
    std::optional<std::vector<std::string>> showPopover() {
        auto read = readVelto(velto->pid());
        if (read && !(*read)["popover"].is_null()) return describeRows((*read)["popover"]);
        if (!run("xdotool mousemove " + barButton(1) + " click 1")) return std::nullopt;
        auto shown = popoverRows(velto->pid());
        if (!shown) return std::nullopt;
        return describeRows(*shown);
    }

    // Presses the popover row of this tooltip as a screen reader user would and waits
    // until the rows answer `done` (the popover shown again if the press hid it).
    template <class Done>
    bool pressUntil(const std::string& description, Done done) {
        if (!showPopover()) return false;
        auto pressed = readVelto(velto->pid(), 10, description);
        if (!pressed || !(*pressed)["pressed"].get<bool>()) return false;
        std::vector<std::string> last;
        bool answered = waitUntil(
            [&] {
                auto shown = showPopover();
                if (shown) last = *shown;
                return shown && done(*shown);
            },
            std::chrono::seconds(20));
        if (!answered) ADD_FAILURE() << "after " << description << ": " << ::testing::PrintToString(last);
        return answered;
    }
    bool press(const std::string& description, const std::string& shows) {
        return pressUntil(description, [&](const std::vector<std::string>& rows) { return contains(rows, shows); });
    }

    static bool contains(const std::vector<std::string>& rows, const std::string& row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }

    // Activates the window as a click would, then waits until the program lists it as the
    // current visit (so that each activation is a visit of its own).
    void visit(const FixtureWindow& target, const std::string& title) {
        ASSERT_TRUE(activateAndWait(client, target.id()));
        ASSERT_TRUE(waitUntil(
            [&] {
                auto shown = rows();
                return shown && contains(*shown, "current " + title);
            },
            std::chrono::seconds(30)))
            << "no visit of " << title;
        // Reading the popover may have moved the focus; the window is active again.
        ASSERT_TRUE(activateAndWait(client, target.id()));
    }

    bool becomesActive(const FixtureWindow& target) {
        return waitUntil([&] { return client.activeWindow() == target.id(); });
    }

    VeltoFolders folders;
    std::unique_ptr<GtkVelto> velto;
    ScreenRect bar;
    XClient client;
};

}  // namespace velto::test
