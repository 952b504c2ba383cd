// The popover's contents after a rebuild, read back from the widget tree: every item's
// widgets in order with their style classes, texts, tooltips and icons, for the edge
// cases of velto_label, velto_button, velto_app_button and velto_row, in bar mode and
// in top-bar mode. Application icons come from a small theme of the test's own.
// Then what only the X server sees: a rebuild asks it nothing about the pointer, the
// tooltips still show on hover, and a row's texts sit on its icon's centre line.

#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/gtk/gtk_probe_client.h"
#include "tests/fixtures/x11/x11_request_count.h"
#include "tests/fixtures/x11/x11_support.h"

namespace velto::test {
namespace {

using nlohmann::json;

constexpr DesktopOptions withoutAccessibility{.accessibility = false};

// One widget and its children in a line: h10(...) / v2(...) boxes, "text"[classes]
// labels, icon(name size) images, button[classes] with their tooltip; +x marks horizontal
// expansion, @start,top margins, and !shape a label that is not a plain text label
// (ellipsized at the end, single line, 27 characters at most, start-aligned).
std::string describe(const json& node) {
    std::string type = node["type"], out;
    std::string classes;
    // The h or v written before the spacing already tells a box's direction, so its orientation
    // class would only repeat it.
    for (const auto& c : node["classes"])
        if (!(type == "GtkBox" && (c == "horizontal" || c == "vertical")))  // GTK's orientation classes
            classes += (classes.empty() ? "" : " ") + c.get<std::string>();
    if (type == "GtkLabel") {
        out = "\"" + node["text"].get<std::string>() + "\"";
        if (!classes.empty()) out += "[" + classes + "]";
        // Only a departure is marked, which keeps the expected strings short: a label that loses
        // any one of these four properties gains the suffix and no longer matches.
        if (!node["endEllipsized"] || !node["singleLine"] || node["maxWidthChars"] != 27 || node["xalign"] != 0.0)
            out += "!shape";
    } else if (type == "GtkImage") {
        out = "icon(" + node["icon"].get<std::string>();
        // GTK uses -1 for a size that is not set, so a plain icon reads
        // "icon(object-select-symbolic)", while pixel size 30 with a 30 by 30 request reads
        // "icon(velto-editor 30 30x30)".
        if (node["pixelSize"] != -1) out += " " + std::to_string(node["pixelSize"].get<int>());
        if (node["request"] != json::array({-1, -1}))
            out += " " + std::to_string(node["request"][0].get<int>()) + "x" +
                   std::to_string(node["request"][1].get<int>());
        out += ")";
    } else {
        if (type == "GtkBox")
            out = (node["vertical"] ? "v" : "h") + std::to_string(node["spacing"].get<int>());
        else
            out = type == "GtkButton" ? "button" : type;
        if (!classes.empty()) out += "[" + classes + "]";
    }
    if (node["hexpand"]) out += "+x";
    if (node["margins"] != json::array({0, 0}))
        out +=
            "@" + std::to_string(node["margins"][0].get<int>()) + "," + std::to_string(node["margins"][1].get<int>());
    if (node.contains("tooltip")) out += " tip=\"" + node["tooltip"].get<std::string>() + "\"";
    if (!node["children"].empty()) {
        // A button holds a single child, so a space is enough to join them and no closing bracket
        // follows; a box needs brackets to show where its children end.
        out += type == "GtkButton" ? " " : "(";
        bool first = true;
        for (const auto& child : node["children"]) {
            out += (first ? "" : " ") + describe(child);
            first = false;
        }
        if (type != "GtkButton") out += ")";
    }
    return out;
}

std::vector<std::string> items(const json& dump) {
    std::vector<std::string> out;
    // One string for each direct child of the list, so comparing the vectors also checks the
    // number and order of the items.
    for (const auto& child : dump["list"]["children"]) out.push_back(describe(child));
    return out;
}

std::string code(VeltoAction action) { return std::to_string(static_cast<uint32_t>(action)); }

// The colour of the test's application icons, which appears nowhere else in the popover.
struct Colour {
    int red, green, blue;
};
constexpr Colour iconColour{51, 128, 204};

// A 48-pixel icon of one colour in the hicolor theme under `dataDirectory`.
void installIcon(const std::filesystem::path& dataDirectory, const std::string& name) {
    auto folder = dataDirectory / "icons" / "hicolor" / "48x48" / "apps";
    std::filesystem::create_directories(folder);
    auto surface = own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48));
    auto cr = own(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), iconColour.red / 255.0, iconColour.green / 255.0, iconColour.blue / 255.0);
    cairo_paint(cr.get());
    cairo_surface_write_to_png(surface.get(), (folder / (name + ".png")).c_str());
}

// One rebuild: the mode it needs, the commands to send and the description of each item they
// should produce. The name labels a failure.
struct Case {
    const char* name;
    bool topBar;
    std::vector<std::vector<std::string>> commands;  // after one velto_begin
    std::vector<std::string> expected;
};

const std::string unknownBar = "icon(application-x-executable 30 30x30)";
// The symbolic icon is 22 pixels but still requests 30 by 30, so the row's texts keep the same
// start as beside a 30-pixel icon.
const std::string unknownTopBar = "icon(focus-windows-symbolic 22 30x30)";
// A row titled "Notes" with no application name, detail or check mark.
std::string notesRow(const std::string& icon) {
    // A raw string ends at the first closing bracket followed by a quote, so the first piece ends
    // in "h10(" and the last in "[heading]))": one bracket closes v2, the other h10.
    return R"(button[flat velto-row] tip="Notes" h10()" + icon + R"( v2+x("Notes"[heading])))";
}

// In a row command the fields after the title are application, detail, the current flag and
// showApp. The last two steer the result: "12:00" is left out when current is 1, and the
// application appears only when showApp is 1 and it differs from the title.
std::vector<Case> cases() {
    return {
        {"label", false, {{"label", "Exclude Files"}}, {R"("Exclude Files"[velto-detail]@10,2 tip="Exclude Files")"}},
        {"settings button unchecked shows the settings icon",
         false,
         {{"button", code(VeltoAction::settings), "0", "Velto"}},
         {R"(button[flat] tip="Velto" h10("Velto"[heading]+x icon(emblem-system-symbolic)))"}},
        {"checked button of any action shows the check mark",
         false,
         {{"button", code(VeltoAction::toggleTimes), "1", "Show Times"},
          {"button", code(VeltoAction::settings), "1", "Velto"}},
         {R"(button[flat] tip="Show Times" h10("Show Times"[heading]+x icon(object-select-symbolic)))",
          R"(button[flat] tip="Velto" h10("Velto"[heading]+x icon(object-select-symbolic)))"}},
        {"unchecked button of another action has no icon",
         false,
         {{"button", code(VeltoAction::pause), "0", "Pause Tracking"}},
         {R"(button[flat] tip="Pause Tracking" h10("Pause Tracking"[heading]+x))"}},
        {"application buttons like buttons",
         false,
         {{"app", "3", "1", "Files"}, {"app", "4", "0", "Terminal"}},
         {R"(button[flat] tip="Files" h10("Files"[heading]+x icon(object-select-symbolic)))",
          R"(button[flat] tip="Terminal" h10("Terminal"[heading]+x))"}},
        {"row with application and detail",
         false,
         {{"row", "7", "Notes", "Velto-Unknown", "12:00", "0", "1"}},
         {R"(button[flat velto-row] tip="Notes" h10()" + unknownBar +
          R"( v2+x("Notes"[heading] "Velto-Unknown"[velto-detail]) "12:00"[velto-detail]))"}},
        {"showApp with the application equal to the title shows the title only",
         false,
         {{"row", "7", "Velto-Unknown", "Velto-Unknown", "", "0", "1"}},
         {R"(button[flat velto-row] tip="Velto-Unknown" h10()" + unknownBar + R"( v2+x("Velto-Unknown"[heading])))"}},
        {"without showApp the title only",
         false,
         {{"row", "7", "Notes", "Velto-Unknown", "", "0", "0"}},
         {notesRow(unknownBar)}},
        {"current row: check mark, no detail",
         false,
         {{"row", "7", "Notes", "Velto-Unknown", "12:00", "1", "0"}},
         {R"(button[flat velto-row velto-current] tip="Notes" h10()" + unknownBar +
          R"( v2+x("Notes"[heading]) icon(object-select-symbolic)))"}},
        {"icon only under the lower-case name",
         false,
         {{"row", "7", "Notes", "Velto-Editor", "", "0", "0"}},
         {notesRow("icon(velto-editor 30 30x30)")}},
        {"the name itself before the lower case",
         false,
         {{"row", "7", "Notes", "Velto-Viewer", "", "0", "0"}},
         {notesRow("icon(Velto-Viewer 30 30x30)")}},
        {"top bar: unknown application",
         true,
         {{"row", "7", "Notes", "Velto-Unknown", "", "0", "0"}},
         {notesRow(unknownTopBar)}},
        {"top bar: known application at full size",
         true,
         {{"row", "7", "Notes", "Velto-Editor", "", "0", "0"}},
         {notesRow("icon(velto-editor 30 30x30)")}},
    };
}

// The icon files are made once for the suite, and each test starts its own probe with an
// environment that points at them and fixes the mode.
class Popover : public SharedDesktopTest<withoutAccessibility> {
protected:
    static void SetUpTestSuite() {
        // The base set-up goes first because the next line needs the session it starts.
        SharedDesktopTest::SetUpTestSuite();
        icons = std::filesystem::path(session->directory()) / "data";
        installIcon(icons, "velto-editor");
        installIcon(icons, "Velto-Viewer");
        // With both spellings installed, the Velto-Viewer row shows which one is tried first;
        // Velto-Editor is installed only in lower case and so tests the fallback.
        installIcon(icons, "velto-viewer");
    }

    static std::vector<std::string> environment(bool topBar) {
        // Setting the variable replaces the whole search path, so the system directories are named
        // again after the test's own, which is searched first.
        return {"XDG_DATA_DIRS=" + icons.string() + ":/usr/local/share:/usr/share",
                std::string("VELTO_PROBE_TOPBAR=") + (topBar ? "1" : "0")};
    }

    static inline std::filesystem::path icons;
};

TEST_F(Popover, ContentsAfterARebuild) {
    // The mode is fixed by the environment when the probe starts, so each mode needs its own
    // process and runs only the cases made for it.
    for (bool topBar : {false, true}) {
        GtkProbe probe(environment(topBar));
        ASSERT_TRUE(probe.started());
        // Something to replace: a rebuild keeps nothing of the one before.
        probe.command({"row", "1", "Old", "Old", "old", "1", "1"});
        for (const Case& c : cases()) {
            if (c.topBar != topBar) continue;
            SCOPED_TRACE(c.name);
            probe.command({"begin", "1", "1", "0"});
            for (const auto& command : c.commands) probe.command(command);
            EXPECT_EQ(items(probe.dump()), c.expected);
        }
    }
}

TEST_F(Popover, LongTitleIsCutWithTheWholeTitleInTheTooltip) {
    GtkProbe probe(environment(false));
    ASSERT_TRUE(probe.started());
    const std::string title = "A window title far longer than twenty-seven characters";
    probe.command({"begin", "1", "1", "0"});
    probe.command({"row", "7", title, "Velto-Unknown", "", "0", "0"});
    probe.command({"row", "8", "Short title", "Velto-Unknown", "", "0", "0"});
    // Whether the text is cut depends on the width it is given, so the popover must be shown
    // before the labels can tell.
    probe.command({"show"});
    auto shown = probe.dumpUntil([](const json& d) { return !d["list"]["children"][1]["screen"].empty(); });
    ASSERT_TRUE(shown);
    auto titleLabel = [&](int row) {
        // The path goes from the row's button to its h10 box, past the icon at 0 to the v2 box at
        // 1, and to the title, its first label.
        return (*shown)["list"]["children"][row]["children"][0]["children"][1]["children"][0];
    };
    EXPECT_EQ(titleLabel(0)["text"], title);
    EXPECT_TRUE(titleLabel(0)["cut"]);
    EXPECT_EQ((*shown)["list"]["children"][0]["tooltip"], title);
    // At 11 characters the second title fits in the 27 allowed, so this shows that a cut is not
    // reported for every label.
    EXPECT_FALSE(titleLabel(1)["cut"]);
}

// From outside the probe: its windows on the X server and the pixels of the screen.

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int middleX() const { return x + width / 2; }
    int middleY() const { return y + height / 2; }
    bool operator==(const Box&) const = default;
};

// A widget's box on the screen from the probe's dump, only to know where to look.
Box boxOf(const json& widget) {
    const json& s = widget["screen"];
    return {s[0], s[1], s[2], s[3]};
}

bool onScreen(const json& dump) {
    for (const auto& item : dump["list"]["children"])
        if (item["screen"].empty()) return false;
    return dump["popover"]["mapped"] == true;
}

// The probe's bar: the managed window of its process, and so of its toolkit's connection.
uint32_t barOf(XClient& x, pid_t pid) {
    for (uint32_t window : x.cardinals(x.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
        if (x.cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL) == std::vector<uint32_t>{uint32_t(pid)})
            return window;
    return 0;
}

// The viewable windows that the client owning `resource` put straight on the root: its
// popover and its tooltip (the bar sits in the window manager's frame).
std::vector<Box> popupsOf(XClient& x, uint32_t resource) {
    xcb_connection_t* c = x.connection();
    uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    std::vector<Box> shown;
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr));
    if (!tree) return shown;
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if ((children[i] & ~mask) != (resource & ~mask) || !x.viewable(children[i])) continue;
        auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
        if (geometry) shown.push_back({geometry->x, geometry->y, geometry->width, geometry->height});
    }
    return shown;
}

// GTK puts a tooltip just below the pointer, across it; the popover holds the pointer.
constexpr int tooltipReach = 64;
std::optional<Box> tooltipUnder(XClient& x, uint32_t resource, int pointerX, int pointerY) {
    for (const Box& box : popupsOf(x, resource))
        if (box.y > pointerY && box.y <= pointerY + tooltipReach && box.x <= pointerX && pointerX < box.x + box.width)
            return box;
    return std::nullopt;
}

// Points at the middle of a widget of the dump through XTest and waits until a tooltip
// has settled under the pointer.
std::optional<Box> hover(XClient& x, uint32_t resource, const json& widget) {
    pointAt(widget["screen"]);
    Box target = boxOf(widget);
    std::optional<Box> last;
    bool settled = waitUntil([&] {
        auto now = tooltipUnder(x, resource, target.middleX(), target.middleY());
        bool same = now && now == last;
        last = now;
        return same;
    });
    return settled ? last : std::nullopt;
}

// A full rebuild as the controller makes one: the header, and a heading and three rows
// on each side of the current one.
void rebuild(GtkProbe& probe) {
    probe.command({"begin", "1", "1", "0"});
    probe.command({"button", code(VeltoAction::settings), "0", "Velto"});
    for (int row = 1; row <= 6; ++row) {
        if (row == 1) probe.command({"label", "Back"});
        if (row == 5) probe.command({"label", "Forward"});
        probe.command({"row", std::to_string(row), "Window " + std::to_string(row), "Velto-Editor",
                       "10:0" + std::to_string(row), row == 4 ? "1" : "0", "1"});
    }
}

TEST_F(Popover, HoveringAnItemShowsItsTooltip) {
    GtkProbe probe(environment(false));
    ASSERT_TRUE(probe.started());
    XClient x;
    const std::string longText = "Release checklist for the next version";
    probe.command({"begin", "1", "1", "0"});
    probe.command({"row", "7", "Notes", "Velto-Unknown", "", "0", "0"});
    probe.command({"row", "8", longText, "Velto-Unknown", "", "0", "0"});
    probe.command({"label", longText});
    x.movePointer(0, 0);  // away from the bar's own tooltips
    probe.command({"show"});
    auto shown = probe.dumpUntil(onScreen);
    ASSERT_TRUE(shown);
    uint32_t bar = barOf(x, probe.pid());
    ASSERT_NE(bar, 0u);

    std::vector<int> widths;
    for (const auto& item : (*shown)["list"]["children"]) {
        auto tooltip = hover(x, bar, item);
        ASSERT_TRUE(tooltip) << "no tooltip under item " << widths.size();
        widths.push_back(tooltip->width);
    }
    // Each shows its own text: the long title's is wider than the short one's and as wide
    // as the label's, which has the same text.
    EXPECT_LT(widths[0], widths[1]);
    EXPECT_EQ(widths[1], widths[2]);
}

// Where the pointer rests on a row, GTK shows the new row's tooltip after a rebuild and
// asks for the pointer then: that is the tooltip on hover, not the rebuild.
TEST_F(Popover, ARebuildAsksTheServerNothingAboutThePointer) {
    GtkProbe probe(environment(false));
    ASSERT_TRUE(probe.started());
    XClient x;
    x.movePointer(0, 0);
    rebuild(probe);
    probe.command({"show"});
    ASSERT_TRUE(probe.dumpUntil(onScreen));
    uint32_t bar = barOf(x, probe.pid());
    ASSERT_NE(bar, 0u);

    XRequestCount queries(bar, pointerQueries());
    rebuild(probe);  // a change of application renders twice
    rebuild(probe);
    ASSERT_TRUE(probe.dumpUntil(onScreen));
    EXPECT_EQ(queries.take(), 0);
}

// The screen's pixels in a box, as the server holds them.
class Pixels {
public:
    Pixels(XClient& x, const Box& box) : box_(box) {
        xcb_connection_t* c = x.connection();
        auto image =
            reply(xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), int16_t(box.x),
                                                    int16_t(box.y), uint16_t(box.width), uint16_t(box.height), ~0u),
                                      nullptr));
        // Xvfb's 24-bit screen keeps each pixel in 32 bits, blue first.
        if (!image || image->depth != 24 ||
            xcb_get_image_data_length(image.get()) != box.width * box.height * int(sizeof(uint32_t)))
            throw std::runtime_error("no image of the screen");
        const uint8_t* data = xcb_get_image_data(image.get());
        bytes_.assign(data, data + xcb_get_image_data_length(image.get()));
    }

    // The pixel at a point of the screen inside the box.
    Colour at(int x, int y) const {
        const uint8_t* pixel = &bytes_[((y - box_.y) * box_.width + (x - box_.x)) * sizeof(uint32_t)];
        return {pixel[2], pixel[1], pixel[0]};
    }

    // The smallest box around the pixels that pass `test`, between the columns `left`
    // (included) and `right` (excluded); nothing when none passes.
    template <class Test>
    std::optional<Box> around(Test test, int left, int right) const {
        int top = INT_MAX, bottom = INT_MIN, first = INT_MAX, last = INT_MIN;
        for (int y = box_.y; y < box_.y + box_.height; ++y)
            for (int x = std::max(left, box_.x); x < std::min(right, box_.x + box_.width); ++x)
                if (test(at(x, y))) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    first = std::min(first, x), last = std::max(last, x);
                }
        if (top > bottom) return std::nullopt;
        return Box{first, top, last - first + 1, bottom - top + 1};
    }

    const Box& box() const { return box_; }

private:
    Box box_;
    std::vector<uint8_t> bytes_;
};

bool isIcon(const Colour& c) {
    return std::abs(c.red - iconColour.red) <= 2 && std::abs(c.green - iconColour.green) <= 2 &&
           std::abs(c.blue - iconColour.blue) <= 2;
}
// Text is near white on the popover's dark grey and on the current row's blue.
bool isText(const Colour& c) { return std::min({c.red, c.green, c.blue}) > 150; }

struct CentreCase {
    const char* name;
    std::vector<std::string> row;
};

TEST_F(Popover, ARowsTextsAreCentredOnItsIcon) {
    const std::vector<CentreCase> cases = {
        {"title only", {"row", "7", "Notes", "Velto-Editor", "", "0", "0"}},
        {"title and application", {"row", "7", "Notes", "Velto-Editor", "", "0", "1"}},
        {"title and time", {"row", "7", "Notes", "Velto-Editor", "10:02", "0", "0"}},
        {"current row, title only", {"row", "7", "Notes", "Velto-Editor", "", "1", "0"}},
    };
    GtkProbe probe(environment(false));
    ASSERT_TRUE(probe.started());
    XClient x;
    x.movePointer(0, 0);  // no row is hovered
    for (const CentreCase& c : cases) {
        SCOPED_TRACE(c.name);
        probe.command({"begin", "1", "1", "0"});
        probe.command(c.row);
        probe.command({"show"});
        auto shown = probe.dumpUntil(onScreen);
        ASSERT_TRUE(shown);
        Pixels row(x, boxOf((*shown)["list"]["children"][0]));
        auto icon = row.around(isIcon, row.box().x, row.box().x + row.box().width);
        ASSERT_TRUE(icon);
        // The title's first letters, and the application's name under them when shown.
        constexpr int textReach = 60;
        int textStart = icon->x + icon->width;
        auto text = row.around(isText, textStart, textStart + textReach);
        ASSERT_TRUE(text);
        // Within a pixel: the ink of a line of text is not quite symmetric about it.
        auto centre = [](const Box& b) { return b.y + (b.height - 1) / 2.0; };
        EXPECT_NEAR(centre(*text), centre(*icon), 1.0)
            << "icon lines " << icon->y << "+" << icon->height << ", text lines " << text->y << "+" << text->height;
    }
}

}  // namespace
}  // namespace velto::test
