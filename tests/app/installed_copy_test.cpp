// The installed copy: `cmake --install` into a temporary DESTDIR, then, in a private mount
// namespace, the installed files laid over /usr/libexec and /usr/bin and the source and
// build trees hidden, the program started the way a user and the desktop session start
// it. Needs root (for the namespace); skipped otherwise.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/login_item.h"
#include "core/preferences_location.h"
#include "desktop/owned.h"
#include "tests/app/gtk_session.h"
#include "tests/app/shell_session.h"
#include "tests/harness/desktop_session.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The path the build installs the program at is the one launch at login checks, and the
// launcher it installs is the command the autostart entry starts.
static_assert(LoginItem::installedLocation == VELTO_INSTALLED_LOCATION);

// Arguments: the installed tree, an empty folder, a program to put over the installed
// executable (empty: none), the build and source trees, then the launcher's arguments.
// The installed tree lies over the real folders (an overlay keeps the rest of the system
// visible; a plain bind where the kernel has no overlays, with /usr/bin last, since
// nothing from it is needed after that but the launcher).
constexpr const char* namespaceScript = R"(set -e
root=$1 empty=$2 program=$3 build=$4 source=$5
shift 5
mount --make-rprivate /
over() { mount -t overlay overlay -o "lowerdir=$root$1:$1" "$1" 2>/dev/null || mount --bind "$root$1" "$1"; }
over /usr/libexec
[ -z "$program" ] || mount --bind "$program" )" VELTO_INSTALLED_LOCATION R"(
mount --bind "$empty" "$build"
mount --bind "$empty" "$source"
over /usr/bin
exec )" VELTO_LAUNCHER R"( "$@"
)";

// The state of a wait status as a readable text, for failure messages.
std::string describe(std::optional<int> status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
    return "signal " + std::to_string(WTERMSIG(*status));
}

class InstalledCopy : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
        if (!commandSucceeds("unshare --mount true")) GTEST_SKIP() << "unshare --mount is unavailable";
        for (const char* folder : {"root", "empty", "home", "config", "state", "data"})
            fs::create_directories(base_.path() / folder);
        ASSERT_NO_FATAL_FAILURE(install());
    }

    fs::path root() const { return base_.path() / "root"; }
    fs::path config() const { return base_.path() / "config"; }
    fs::path installed(const fs::path& absolute) const { return root() / absolute.relative_path(); }
    fs::path autostartEntry() const {
        ScopedEnvironment home("XDG_CONFIG_HOME", config().string());
        return autostartEntryPath();
    }
    fs::path preferences() const {
        ScopedEnvironment home("XDG_CONFIG_HOME", config().string());
        return preferencesFile();
    }

    // The user's folders in the temporary directory; no display and no session bus unless
    // `onDesktop`.
    std::vector<std::string> environment(bool onDesktop = false) const {
        auto base = base_.path().string();
        std::vector<std::string> variables{"HOME=" + base + "/home", "XDG_CONFIG_HOME=" + config().string(),
                                           "XDG_STATE_HOME=" + base + "/state", "XDG_DATA_HOME=" + base + "/data"};
        if (!onDesktop) variables.insert(variables.end(), {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
        return variables;
    }

    // The launcher with `arguments`, in the namespace, with `program` over the installed
    // executable when given.
    std::unique_ptr<ChildProcess> startInstalled(std::vector<std::string> arguments, const std::string& program = "",
                                                 bool onDesktop = false) const {
        std::vector<std::string> argv{
            "unshare",       "--mount",        "/bin/sh",        "-c",
            namespaceScript, "installed-copy", root().string(),  (base_.path() / "empty").string(),
            program,         VELTO_BUILD_TREE, VELTO_SOURCE_TREE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<ChildProcess>(argv, environment(onDesktop));
    }

private:
    void install() {
        ChildProcess install({VELTO_CMAKE, "--install", VELTO_BUILD_TREE, "--prefix", VELTO_INSTALL_PREFIX},
                             {"DESTDIR=" + root().string()}, false, true);
        std::string output = install.readAll(60s);
        auto status = install.wait(60s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(status) << "\n" << output;
    }

    TemporaryDirectory base_;
};

TEST_F(InstalledCopy, PutsTheProgramTheLauncherTheDesktopEntryAndTheIconWhereTheSystemLooks) {
    fs::path program = installed(LoginItem::installedLocation);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program)));
    EXPECT_TRUE((fs::status(program).permissions() & fs::perms::others_exec) != fs::perms::none);

    // The launcher is a relative link, so it names the installed location in any root.
    fs::path launcher = installed(VELTO_LAUNCHER);
    ASSERT_TRUE(fs::is_symlink(launcher));
    EXPECT_TRUE(fs::read_symlink(launcher).is_relative()) << fs::read_symlink(launcher);
    EXPECT_EQ(fs::canonical(launcher), fs::canonical(program));
    EXPECT_NE(desktopEntry().find("\nTryExec=" VELTO_LAUNCHER "\n"), std::string::npos) << desktopEntry();

    // The menu entry, read by GLib as the desktop reads it (its command must be found on the
    // search path), under the autostart entry's name.
    fs::path entry = installed("/usr/share/applications") / autostartEntry().filename();
    ScopedEnvironment path("PATH", launcher.parent_path().string() + ":" + std::getenv("PATH"));
    auto info = ref(g_desktop_app_info_new_from_filename(entry.c_str()));
    ASSERT_TRUE(info) << entry;
    GAppInfo* app = G_APP_INFO(info.get());
    EXPECT_STREQ(g_app_info_get_name(app), "Velto");
    EXPECT_STREQ(g_app_info_get_executable(app), fs::path(VELTO_LAUNCHER).filename().c_str());
    EXPECT_STREQ(g_desktop_app_info_get_categories(info.get()), "Utility;");
    EXPECT_TRUE(g_app_info_should_show(app));
    GIcon* icon = g_app_info_get_icon(app);
    ASSERT_TRUE(G_IS_THEMED_ICON(icon));
    const std::string iconName = g_themed_icon_get_names(G_THEMED_ICON(icon))[0];
    EXPECT_NE(desktopEntry().find("\nIcon=" + iconName + "\n"), std::string::npos) << iconName;

    fs::path theme = installed("/usr/share/icons/hicolor");
    EXPECT_EQ(readFile(theme / "scalable" / "apps" / (iconName + ".svg")).rfind("<?xml", 0), 0u);
    if (VELTO_ICON_PNG_SIZE > 0) {
        std::string size = std::to_string(VELTO_ICON_PNG_SIZE);
        std::string png = readFile(theme / (size + "x" + size) / "apps" / (iconName + ".png"));
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto dimension = [&](std::size_t at) {  // big-endian, in the header chunk
            return (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        };
        EXPECT_EQ(dimension(16), VELTO_ICON_PNG_SIZE);
        EXPECT_EQ(dimension(20), VELTO_ICON_PNG_SIZE);
    }
}

TEST_F(InstalledCopy, ShellModeAnswersThroughTheLauncherWithoutTheBuildTree) {
    auto velto = startInstalled({"--shell"});
    velto->writeLine(focusOn(windowJson(10, "A", "A window")).dump());
    auto line = velto->readLine();
    ASSERT_TRUE(line) << "no reply from the installed copy";
    EXPECT_EQ(json::parse(*line)["live"], json::array({1})) << *line;

    // Seen from outside: the image runs from the installed location, the launcher is the
    // installed link, and the trees the program was built from are not there for it.
    fs::path inside = fs::path("/proc") / std::to_string(velto->pid()) / "root";
    EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(velto->pid()) / "exe"), LoginItem::installedLocation);
    EXPECT_EQ(fs::read_symlink(inside / fs::path(VELTO_LAUNCHER).relative_path()),
              fs::read_symlink(installed(VELTO_LAUNCHER)));
    for (fs::path tree : {VELTO_BUILD_TREE, VELTO_SOURCE_TREE}) {
        fs::path seen = inside / tree.relative_path();
        EXPECT_TRUE(!fs::exists(seen) || fs::is_empty(seen)) << tree;
    }

    velto->closeInput();
    auto status = velto->wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(status);
}

struct ProbeStart {
    const char* name;
    bool throughLauncher;  // else run from the build tree
    bool installed;
    std::string before, after;
};

void PrintTo(const ProbeStart& start, std::ostream* out) { *out << start.name; }

class LaunchAtLogin : public InstalledCopy, public ::testing::WithParamInterface<ProbeStart> {};

TEST_P(LaunchAtLogin, IsOfferedOnlyAtTheInstalledLocationWhoseFirstStartTurnsItOn) {
    const ProbeStart& start = GetParam();
    auto probe = start.throughLauncher
                     ? startInstalled({}, VELTO_LOGIN_PROBE)
                     : std::make_unique<ChildProcess>(std::vector<std::string>{VELTO_LOGIN_PROBE}, environment());
    auto line = probe->readLine();
    ASSERT_TRUE(line) << describe(probe->wait());
    json report = json::parse(*line);
    EXPECT_EQ(report["installed"], start.installed) << report;
    EXPECT_EQ(report["before"], start.before) << report;
    EXPECT_EQ(report["after"], start.after) << report;
    EXPECT_FALSE(report.contains("error")) << report;
    if (start.throughLauncher) {
        EXPECT_EQ(report["executable"], LoginItem::installedLocation) << report;
    }

    if (start.installed) {
        EXPECT_EQ(readFile(autostartEntry()), desktopEntry());
        json stored = json::parse(readFile(preferences()));
        EXPECT_EQ(stored[LoginItem::defaultAppliedKey], true) << stored;
    } else {
        EXPECT_FALSE(fs::exists(autostartEntry()));
        EXPECT_FALSE(fs::exists(preferences()));
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, LaunchAtLogin,
                         ::testing::Values(ProbeStart{"ThroughTheInstalledLauncher", true, true, "disabled", "enabled"},
                                           ProbeStart{"FromTheBuildTree", false, false, "unavailable", "unavailable"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The real program at the installed location, started through the launcher on a private
// desktop: its first start writes the autostart entry with the fixed texts and records
// that the default was applied; a second launch pops up the running instance's popover,
// whose settings offer "Launch at login" checked, as a screen reader sees it; after the
// user removes the entry by hand, a restart does not write it again and offers the
// option unchecked.
TEST_F(InstalledCopy, GtkModeOffersLaunchAtLoginAndAppliesTheDefaultOnceOnTheFirstStart) {
    DesktopSession desktop;
    const std::string option(label(LoginState::enabled));
    // A second launch pops up the popover; a press on its header opens the settings,
    // whose rows are read until the option shows as `shown` ("checked ..." or "button ...").
    auto popUpSettings = [&](const ChildProcess& running, const std::string& shown) {
        auto popup = startInstalled({}, "", true);
        auto status = popup->wait(20s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(status);
        auto pressed = readVelto(running.pid(), 10, "Velto");
        EXPECT_TRUE(pressed && (*pressed)["pressed"] == true) << (pressed ? pressed->dump(2) : "no reading");
        std::vector<std::string> rows;
        bool offered = waitUntil(
            [&] {
                auto read = popoverRows(running.pid());
                if (read) rows = describeRows(*read);
                return std::ranges::find(rows, shown + " " + option) != rows.end();
            },
            20s);
        EXPECT_TRUE(offered) << ::testing::PrintToString(rows);
    };

    // Whether a running instance holds the application's name on the session bus (the
    // desktop entry is named after it): a second launch finds the instance only through
    // it, and a restart must wait until the stopped one let it go.
    auto instanceRuns = [&] {
        return commandSucceeds(
            "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:" +
            autostartEntry().stem().string() + " | grep -q 'boolean true'");
    };

    auto first = startInstalled({}, "", true);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(autostartEntry()); })) << "no autostart entry";
    EXPECT_EQ(readFile(autostartEntry()), desktopEntry());
    // The store writes its file a moment after the change.
    json stored;
    EXPECT_TRUE(waitUntil([&] {
        stored = json::parse(readFile(preferences()), nullptr, false);
        return stored.is_object() && stored[LoginItem::defaultAppliedKey] == true;
    })) << stored.dump();
    popUpSettings(*first, "checked");
    first.reset();
    ASSERT_TRUE(waitUntil([&] { return !instanceRuns(); })) << "the first instance kept its name";

    fs::remove(autostartEntry());
    auto restarted = startInstalled({}, "", true);
    ASSERT_TRUE(waitUntil(instanceRuns)) << "the restarted instance took no name";
    popUpSettings(*restarted, "button");
    EXPECT_FALSE(fs::exists(autostartEntry()));
}

}  // namespace
}  // namespace velto::test
