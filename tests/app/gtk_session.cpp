/*
 * These helpers run the real program on an X desktop and observe it from outside, through the X
 * server, its standard error, its exit status and the accessibility bus. Starting a GtkVelto
 * launches the child at once; waitForBar must then find the bar's window before its rectangle can
 * be read. Window searches walk the X tree by process id, while popover contents come from a
 * separate Python reader that prints JSON. describeRows turns that JSON into short strings that
 * tests can compare. Most failures surface as an empty optional, so callers can poll or assert.
 */
#include "tests/app/gtk_session.h"

#include <sys/wait.h>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include <xcb/xcb.h>

namespace velto::test {
namespace {

constexpr const char* barTitle = "Velto";
constexpr int treeDepth = 4;  // root -> frame -> (openbox's inner frame) -> client

// XCB replies are allocated with malloc and belong to the caller, hence free as the deleter. A
// failed request gives a null pointer, which callers test before use.
template <class T>
std::unique_ptr<T, decltype(&free)> owned(T* reply) {
    return {reply, &free};
}

std::string textProperty(XClient& client, uint32_t window, xcb_atom_t property) {
    xcb_connection_t* c = client.connection();
    auto reply = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    // A missing property comes back with format 0, so it reads as an empty string, as does
    // anything not made of bytes. The length limit of 1024 counts 32-bit units, so at most 4096
    // bytes are read.
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// Walks down from `window`, treating a window without _NET_WM_PID as a frame to look inside.
// Called with depth 0 on the root, it recurses while depth + 1 is below 4, so windows up to four
// levels below the root are examined. A window that vanishes during the walk gives no tree and is
// skipped.
void collect(XClient& client, uint32_t window, uint32_t pid, int depth, std::vector<uint32_t>& found) {
    xcb_connection_t* c = client.connection();
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        xcb_window_t child = children[i];
        auto owner = client.cardinals(child, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        if (!owner.empty()) {
            if (owner[0] == pid && client.viewable(child)) found.push_back(child);
            continue;  // a client window: its own children are no top levels
        }
        if (depth + 1 < treeDepth) collect(client, child, pid, depth + 1, found);
    }
}

}  // namespace

DesktopSession& gtkDesktop() {
    static DesktopSession session;
    return session;
}

VeltoFolders::VeltoFolders() {
    for (const auto& folder : {home(), config(), state(), data()}) std::filesystem::create_directories(folder);
}

std::optional<nlohmann::json> VeltoFolders::preferences() const {
    std::ifstream file(preferencesPath());
    if (!file) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, so a half-written file
    // reads as nothing instead of throwing.
    auto parsed = nlohmann::json::parse(file, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::vector<std::string> VeltoFolders::environment() const {
    return {"HOME=" + home().string(), "XDG_CONFIG_HOME=" + config().string(), "XDG_STATE_HOME=" + state().string(),
            "XDG_DATA_HOME=" + data().string()};
}

GtkVelto::GtkVelto(const VeltoFolders& folders, std::vector<std::string> arguments,
                   std::vector<std::string> environment) {
    std::vector<std::string> variables = folders.environment();
    variables.push_back("GDK_BACKEND=x11");
    variables.insert(variables.end(), environment.begin(), environment.end());
    // Through a shell only to send standard error to a file; exec keeps the PID.
    std::vector<std::string> argv{"/bin/bash", "-c", "exec \"$0\" \"${@:2}\" 2>\"$1\"", VELTO_BINARY,
                                  (output_.path() / "stderr.txt").string()};
    // Bash takes the program as $0 and the error file as $1, so these start at $2: {"--login",
    // "extra"} becomes $2 and $3, which "${@:2}" passes on unsplit.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    child_ = std::make_unique<ChildProcess>(argv, variables);
}

GtkVelto::~GtkVelto() {
    if (child_->running()) stop();
}

std::string GtkVelto::errors() const { return readFile(output_.path() / "stderr.txt"); }

uint32_t GtkVelto::waitForBar(std::chrono::milliseconds timeout) {
    if (!client_) client_ = std::make_unique<XClient>();
    waitUntil(
        [&] {
            for (uint32_t window : windowsOfProcess(*client_, pid()))
                if (windowTitle(*client_, window) == barTitle) {
                    bar_ = window;
                    return true;
                }
            // Also ends the wait when the program has exited, so a failed start is reported
            // without sitting out the timeout.
            return !child_->running();
        },
        timeout);
    return bar_;
}

std::optional<ScreenRect> GtkVelto::barRect() {
    if (!bar_ || !client_) return std::nullopt;
    return screenRect(*client_, bar_);
}

std::optional<ScreenRect> GtkVelto::settledBarRect() {
    // The window manager places a window in answer to its map request: the same place
    // read a few polls in a row is where it stays.
    std::optional<ScreenRect> last;
    int same = 0;
    waitUntil(
        [&] {
            auto now = barRect();
            // Counts repeats, not readings: A, B, B, B, B, B, B gives 0, 0, 1, 2, 3, 4, 5 and
            // settles on the seventh. A missing rectangle resets the count. On timeout the latest
            // reading is returned even if it was still changing.
            same = now && now == last ? same + 1 : 0;
            last = now;
            return same >= 5;
        },
        std::chrono::seconds(10));
    return last;
}

std::optional<int> GtkVelto::wait(std::chrono::milliseconds timeout) { return child_->wait(timeout); }

std::optional<int> GtkVelto::stop(std::chrono::milliseconds timeout) {
    if (child_->running()) child_->signal(SIGTERM);
    return child_->wait(timeout);
}

std::vector<uint32_t> windowsOfProcess(XClient& client, pid_t pid) {
    std::vector<uint32_t> found;
    collect(client, client.root(), static_cast<uint32_t>(pid), 0, found);
    return found;
}

std::string windowTitle(XClient& client, uint32_t window) {
    std::string title = textProperty(client, window, client.atom("_NET_WM_NAME"));
    return title.empty() ? textProperty(client, window, XCB_ATOM_WM_NAME) : title;
}

std::optional<ScreenRect> screenRect(XClient& client, uint32_t window) {
    xcb_connection_t* c = client.connection();
    auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return std::nullopt;
    // The geometry's own position is relative to the parent, which is the frame once the window
    // manager has reparented the window. Translating the window's (0, 0) to the root gives the
    // position on screen.
    auto origin =
        owned(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, client.root(), 0, 0), nullptr));
    if (!origin) return std::nullopt;
    return ScreenRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

std::optional<nlohmann::json> readVelto(pid_t pid, double waitPopover, const std::string& press) {
    std::vector<std::string> argv{"/usr/bin/python3",  VELTO_READ_VELTO,           "--pid",
                                  std::to_string(pid), "--wait-application",       "20",
                                  "--wait-popover",    std::to_string(waitPopover)};
    if (!press.empty()) argv.insert(argv.end(), {"--press", press});
    ChildProcess reader(argv, {}, false);
    // Output is drained before the exit is awaited, since a reader blocked on a full pipe would
    // never end. The 60 seconds must exceed the 20 for the application plus `waitPopover`.
    std::string output = reader.readAll(std::chrono::seconds(60));
    if (!exitedWith(reader.wait(std::chrono::seconds(5)), 0)) return std::nullopt;
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::optional<nlohmann::json> popoverRows(pid_t pid, double timeoutSeconds) {
    auto read = readVelto(pid, timeoutSeconds);
    if (!read || (*read)["popover"].is_null()) return std::nullopt;
    return (*read)["popover"];
}

namespace {

// The names of the labels at any depth under `node`, in order.
void labels(const nlohmann::json& node, std::vector<std::string>& found) {
    // Lookup on a const JSON object does not create missing keys, so each node must carry
    // "children", even when empty.
    for (const auto& child : node["children"]) {
        if (child["role"] == "label") found.push_back(child["name"]);
        labels(child, found);
    }
}

// The header buttons, which switch views, carry an icon of their own instead of a check mark.
bool opensAView(const std::string& text) {
    return text == "Velto" || text == "Tracking paused" || text.rfind("\u2039", 0) == 0;
}

}  // namespace

// Classifies a row by where images stand among its parts: image, label, image is "current"; image,
// label is "row"; label, image is "checked", unless the text is a view-switching header; the rest
// are "button". The first label found at any depth supplies the text.
std::vector<std::string> describeRows(const nlohmann::json& rows) {
    std::vector<std::string> described;
    for (const auto& row : rows) {
        if (row["role"] == "label") {
            described.push_back("label " + row["name"].get<std::string>());
            continue;
        }
        std::vector<std::string> texts;
        labels(row, texts);
        std::string text = texts.empty() ? "" : texts.front();
        // The parts sit inside the row's first child. A childless row stands in for itself, which
        // leaves the parts empty and yields "button ".
        const auto& inner = row["children"].empty() ? row : row["children"][0];
        const auto& parts = inner["children"];
        bool iconFirst = !parts.empty() && parts.front()["role"] == "image";
        bool imageLast = !parts.empty() && parts.back()["role"] == "image";
        // A lone image is both first and last, so "current" also demands more than two parts.
        if (iconFirst)
            described.push_back((parts.size() > 2 && imageLast ? "current " : "row ") + text);
        else
            described.push_back((imageLast && !opensAView(text) ? "checked " : "button ") + text);
    }
    return described;
}

bool run(const std::string& shellCommand) { return commandSucceeds(shellCommand); }

std::string describeStatus(std::optional<int> status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
    return "wait status " + std::to_string(*status);
}

// False while the process still runs and when a signal killed it, because WEXITSTATUS means
// something only after WIFEXITED holds.
bool exitedWith(std::optional<int> status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace velto::test
