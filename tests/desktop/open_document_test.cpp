// Handing a document back to its application: bus name and object path from the
// window's GTK properties or from the shell extension, the owner check, and the Open
// call, against a D-Bus object of the test's own on the private session bus and against
// the GTK 3 fixture application.

#include <gtest/gtest.h>

#include "desktop/restore_internal.h"
#include "desktop/velto_desktop.h"
#include "tests/desktop/application_service.h"
#include "tests/desktop/restore_probe.h"
#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/fixture_app.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace velto::test {
namespace {

constexpr const char* document = "/srv/docs/notes one.txt";
// The space in the path makes the escaping visible: the Open call has to carry it as %20.
constexpr const char* documentURI = "file:///srv/docs/notes%20one.txt";

// Windows are created and marked over the fixture's own X connection, and the code under test
// finds the marks through the window id in the request. The windows are never mapped, so no window
// manager is needed.
class OpenDocument : public SharedDesktopTest<DesktopOptions{.windowManager = false, .accessibility = false}> {
protected:
    void SetUp() override {
        connection = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for, and TearDown can disconnect in either case.
        ASSERT_FALSE(xcb_connection_has_error(connection));
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    void TearDown() override { xcb_disconnect(connection); }

    uint32_t makeWindow() {
        uint32_t window = xcb_generate_id(connection);
        // Nothing destroys these windows one by one; the server drops them when TearDown closes
        // the connection.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        return window;
    }
    xcb_atom_t atom(const char* name) {
        auto interned =
            reply(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr));
        return interned ? interned->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    void setProperty(uint32_t window, const char* name, const std::string& value, uint8_t format = 8) {
        // The length counts elements rather than bytes: 8 bytes are 8 elements at format 8 but 8 /
        // (32 / 8) = 2 at format 32.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(name), atom("UTF8_STRING"), format,
                            value.size() / (format / 8), value.data());
        // xcb only queues the request; waiting for a later reply makes sure the server has stored
        // the property before another connection looks for it.
        roundTrip();
    }
    void roundTrip() { reply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    // A window of the application the way GTK marks it.
    uint32_t applicationWindow(const ApplicationService& service) {
        uint32_t window = makeWindow();
        setProperty(window, "_GTK_UNIQUE_BUS_NAME", service.uniqueName());
        setProperty(window, "_GTK_APPLICATION_OBJECT_PATH", ApplicationService::objectPath);
        return window;
    }

    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    RestoreProbe probe;
};

TEST_F(OpenDocument, OpensTheFileInTheApplicationNamedByItsWindow) {
    ApplicationService service;
    uint32_t window = applicationWindow(service);
    // What the request carries is for shell mode only and is not looked at here.
    probe.busName = ":1.9999";
    probe.objectPath = "/elsewhere";
    // The service lives in the test process, so getpid() is the owner the check should find.
    EXPECT_TRUE(velto_open_document(getpid(), document, probe.request(window)));
    EXPECT_EQ(service.openedURIs(), std::vector<std::string>{documentURI});
    // Asked once at the start and once more after the owner check, before the call goes out.
    EXPECT_EQ(probe.isActiveAsked, 2);
}

TEST_F(OpenDocument, InShellModeUsesTheNamesTheExtensionReported) {
    ApplicationService service;
    probe.busName = service.uniqueName();
    probe.objectPath = ApplicationService::objectPath;
    // Window 0 selects shell mode, where there are no window properties to read and the names come
    // from the request.
    EXPECT_TRUE(velto_open_document(getpid(), document, probe.request(0)));
    EXPECT_EQ(service.openedURIs(), std::vector<std::string>{documentURI});
}

TEST_F(OpenDocument, RefusesAnythingItCannotCheckAndCallsNothing) {
    ApplicationService service;
    struct Case {
        const char* what;
        std::optional<std::string> busName;  // in the window's property; absent: no property
        std::optional<std::string> objectPath;
        int32_t pid;
        const char* path;
        int activeCalls;
    };
    std::string unique = service.uniqueName();
    std::string path = ApplicationService::objectPath;
    pid_t self = getpid();
    // Each case spoils one thing in an otherwise working call. An activeCalls of 1 lets the first
    // question pass, as 1 <= 1, and fails the second, as 2 <= 1 is false.
    for (const Case& c : {
             Case{"no bus name on the window", std::nullopt, path, self, document, -1},
             Case{"no object path on the window", unique, std::nullopt, self, document, -1},
             Case{"a well-known name", std::string(ApplicationService::wellKnownName), path, self, document, -1},
             Case{"an invalid object path", unique, std::string("com/quorvane/VeltoTest"), self, document, -1},
             Case{"a name owned by another process", unique, path, getppid(), document, -1},
             Case{"a name nobody owns", std::string(":1.9999"), path, self, document, -1},
             Case{"a relative document path", unique, path, self, "docs/notes.txt", -1},
             Case{"inactive from the start", unique, path, self, document, 0},
             Case{"inactive after the owner check", unique, path, self, document, 1},
         }) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so a property left out is really absent and not left over
        // from the case before.
        uint32_t window = makeWindow();
        if (c.busName) setProperty(window, "_GTK_UNIQUE_BUS_NAME", *c.busName);
        if (c.objectPath) setProperty(window, "_GTK_APPLICATION_OBJECT_PATH", *c.objectPath);
        // A new probe too, since its count of questions decides when it turns inactive.
        RestoreProbe refused;
        refused.activeCalls = c.activeCalls;
        refused.busName = unique;  // ignored with a window
        refused.objectPath = path;
        EXPECT_FALSE(velto_open_document(c.pid, c.path, refused.request(window)));
    }
    EXPECT_TRUE(service.openedURIs().empty());
}

TEST_F(OpenDocument, AnApplicationThatDoesNotAnswerInTimeCountsAsNotOpened) {
    ApplicationService service(false);
    EXPECT_FALSE(velto_open_document(getpid(), document, probe.request(applicationWindow(service))));
    // The call did arrive; only its answer is missing. A false result therefore does not prove
    // that the application never received the file.
    EXPECT_EQ(service.openedURIs(), std::vector<std::string>{documentURI});
}

TEST_F(OpenDocument, TheFixtureApplicationShowsTheFileItIsHanded) {
    std::filesystem::path folder = std::filesystem::path(session->directory()) / "documents";
    std::filesystem::create_directories(folder);
    std::string shown = (folder / "shown.txt").string(), handed = (folder / "handed.txt").string();
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // the application starts.
    for (const std::string& path : {shown, handed}) std::ofstream(path) << path << "\n";
    FixtureApp app({"--no-notebook", "--documents", shown}, false);

    // A GtkApplication exports itself at its id's path; the extension reports both.
    std::string id = "com.quorvane.VeltoFixture.p" + std::to_string(app.pid());
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // The bus is asked for the unique name behind the application's id, since that is the form the
    // request carries.
    auto owner = own(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    ASSERT_TRUE(owner);
    const char* unique = nullptr;
    g_variant_get(owner.get(), "(&s)", &unique);
    // The "&s" format lends a pointer into owner's data, so the name is copied while owner is
    // alive.
    probe.busName = unique;
    probe.objectPath = "/" + id;
    // For process 123 the path becomes "/com/quorvane/VeltoFixture/p123".
    std::replace(probe.objectPath.begin(), probe.objectPath.end(), '.', '/');

    EXPECT_TRUE(velto_open_document(app.pid(), handed.c_str(), probe.request(0)));
    EXPECT_EQ(app.nextEvent(), (nlohmann::json{{"event", "open"}, {"path", handed}, {"doc", 1}}));
    EXPECT_EQ(app.state()["title"], "handed.txt (" + folder.string() + ")");
}

TEST_F(OpenDocument, WindowTextPropertyReadsOnlyShortTexts) {
    struct Case {
        const char* what;
        std::string value;
        uint8_t format;
        bool kept;
    };
    for (const Case& c : {Case{"short", ":1.42", 8, true}, Case{"1,024 bytes", std::string(1024, 'a'), 8, true},
                          Case{"1,025 bytes", std::string(1025, 'a'), 8, false}, Case{"empty", "", 8, false},
                          Case{"format 32", std::string(8, 'a'), 32, false}}) {
        SCOPED_TRACE(c.what);
        uint32_t window = makeWindow();
        setProperty(window, "_GTK_UNIQUE_BUS_NAME", c.value, c.format);
        GText read = window_text_property(connection, window, "_GTK_UNIQUE_BUS_NAME");
        // A null result becomes nullopt, so the empty property has to read as nothing and not as
        // an empty string.
        EXPECT_EQ(read ? std::optional<std::string>(read.get()) : std::nullopt,
                  c.kept ? std::optional<std::string>(c.value) : std::nullopt);
    }
    uint32_t bare = makeWindow();
    EXPECT_EQ(window_text_property(connection, bare, "_GTK_UNIQUE_BUS_NAME"), nullptr);
    // setProperty has not interned this name, so here even the atom is unknown, whereas the check
    // before has a known atom and only lacks the property.
    EXPECT_EQ(window_text_property(connection, bare, "_VELTO_NO_SUCH_ATOM_EVER"), nullptr);
}

}  // namespace
}  // namespace velto::test
