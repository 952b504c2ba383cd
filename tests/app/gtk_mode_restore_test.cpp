// GTK mode's window restoration through the real program: the GTK 3 fixture is left for
// another window, changed and moved while it is away, and Alt+[ (XTest) brings it back
// with its frame, notebook page, list row, caret and scroll position; with "Restore window
// state" off in the preferences file, the window comes back as it was left to be. A page
// left by a switch with the notebook's keys comes back as the user left it, not as it
// was when first seen.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "core/option.h"
#include "tests/app/gtk_session.h"
#include "tests/app/visit_worker.h"
#include "tests/fixtures/fixture_app.h"
#include "tests/fixtures/mousepad.h"

namespace velto::test {

// Found by argument-dependent lookup, hence beside ScreenRect's namespace.
void PrintTo(const ScreenRect& rect, std::ostream* out) {
    *out << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// What the fixture shows; compared whole so that a failure names every field.
struct FixtureView {
    int page = -1, row = -1, caret = -1;
    double scroll = -1;
    bool operator==(const FixtureView&) const = default;
};

void PrintTo(const FixtureView& view, std::ostream* out) {
    *out << "page " << view.page << ", row " << view.row << ", caret " << view.caret << ", scroll " << view.scroll;
}

class GtkModeRestore : public GtkModeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(waitUntil([&] { return !windowsOfProcess(client, app.pid()).empty(); })) << "no fixture window";
        fixture = windowsOfProcess(client, app.pid()).front();
    }

    FixtureView view() {
        json state = app.state();
        return {state["page"], state["row"], state["text"]["text"]["caret"], state["scroll"]["list"]};
    }

    void show(const FixtureView& wanted) {
        for (std::string line :
             {"select-page " + std::to_string(wanted.page), "select-row " + std::to_string(wanted.row),
              "scroll list " + std::to_string(wanted.scroll), std::string("focus text"),
              "caret text " + std::to_string(wanted.caret)})
            ASSERT_TRUE(app.command(line).value("ok", false)) << line;
        ASSERT_EQ(view(), wanted);
    }

    // Asks the window manager for the fixture's client area and answers where it settled
    // (the window manager may adjust what was asked for).
    std::optional<ScreenRect> place(const ScreenRect& wanted) {
        char command[96];
        std::snprintf(command, sizeof command, "wmctrl -i -r 0x%x -e 0,%d,%d,%d,%d", fixture, wanted.x, wanted.y,
                      wanted.width, wanted.height);
        if (!run(command)) return std::nullopt;
        return settledFrame([&](const ScreenRect& now) { return now.width == wanted.width; });
    }

    // The fixture's client area once it read the same a few times in a row and `done`.
    template <class Done>
    std::optional<ScreenRect> settledFrame(Done done, std::chrono::milliseconds timeout = 10s) {
        std::optional<ScreenRect> last;
        int same = 0;
        bool settled = waitUntil(
            [&] {
                auto now = screenRect(client, fixture);
                same = now && now == last && done(*now) ? same + 1 : 0;
                last = now;
                return same >= 5;
            },
            timeout);
        return settled ? last : std::nullopt;
    }

    // Switches to the next notebook page with the keys GTK binds for it (Ctrl+PageDown
    // stays in the text view), waits until the program lists that page as a visit of its
    // own, then goes back with Alt+[ (the fixture keeps the focus) and answers when.
    std::optional<std::chrono::steady_clock::time_point> switchPageAndGoBack() {
        const int page = view().page;
        if (!run("xdotool key ctrl+alt+Page_Down") || !waitUntil([&] { return view().page == page + 1; }))
            return std::nullopt;
        bool listed = waitUntil(
            [&] {
                auto shown = rows();
                return shown && contains(*shown, "current " + app.title()) && contains(*shown, "row " + app.title());
            },
            30s);
        if (!listed || !activateAndWait(client, fixture)) return std::nullopt;
        auto pressed = std::chrono::steady_clock::now();
        if (!run("xdotool key alt+bracketleft")) return std::nullopt;
        return pressed;
    }

    // The user works on the first page and leaves it by a tab switch; going back brings
    // the page back and leaves that work as it was.
    void workSwitchPageAndGoBack() {
        ASSERT_NO_FATAL_FAILURE(show(worked));
        auto pressed = switchPageAndGoBack();
        ASSERT_TRUE(pressed);
        EXPECT_TRUE(waitUntil([&] { return view().page == worked.page; })) << "the page did not come back";
        waitOutRestores(*pressed);
        EXPECT_EQ(view(), worked) << velto->errors();
    }

    // Activates the fixture and waits until the program lists it as the current visit
    // (reading the popover may move the focus: the fixture is active again afterwards).
    void visitFixture() {
        ASSERT_TRUE(activateAndWait(client, fixture));
        ASSERT_TRUE(waitUntil([&] {
            auto shown = rows();
            return shown && contains(*shown, "current " + app.title());
        }));
        ASSERT_TRUE(activateAndWait(client, fixture));
    }

    // The fixture shown and placed as `before`, visited, left for another window, then
    // changed and moved to `away`; then Alt+[ goes back to it.
    void leaveChangeAndGoBack() {
        ASSERT_NO_FATAL_FAILURE(show(before));
        auto placed = place({100, 120, 700, 520});
        ASSERT_TRUE(placed);
        left = *placed;
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(visit(*other, "Other window"));
        ASSERT_NO_FATAL_FAILURE(visitFixture());
        // While the fixture has the focus its tabs are sampled all the time; on the other
        // window, whose process is not on the bus, the worker soon rests.
        ASSERT_TRUE(activateAndWait(client, other->id()));
        ASSERT_TRUE(visitWorkerQuiet(velto->pid()));  // the departure's capture is in

        ASSERT_NO_FATAL_FAILURE(show(away));
        placed = place({480, 260, 520, 400});
        ASSERT_TRUE(placed);
        moved = *placed;
        ASSERT_NE(moved, left);

        ASSERT_TRUE(run("xdotool key alt+bracketleft"));
        ASSERT_TRUE(waitUntil([&] { return client.activeWindow() == fixture; })) << "Alt+[ went nowhere";
    }

    // Without the entry the text view is the page's one text field, which is restored even
    // when the capture at the departure ran after the field lost the focus with its window.
    FixtureApp app{{"--no-entry"}};
    std::unique_ptr<FixtureWindow> other = window("Other window");
    uint32_t fixture = 0;
    const FixtureView before{0, 5, 40, 60}, away{2, 20, 3, 0};
    // What the user made of the first page while on it.
    const FixtureView worked{0, 12, 120, 200};
    ScreenRect left, moved;
};

TEST_F(GtkModeRestore, BackToTheFixturePutsItsFrameAndItsStateBack) {
    ASSERT_NO_FATAL_FAILURE(leaveChangeAndGoBack());
    EXPECT_TRUE(settledFrame([&](const ScreenRect& now) { return now == left; })) << ::testing::PrintToString(left);
    FixtureView now;
    EXPECT_TRUE(waitUntil([&] { return (now = view()) == before; }, 20s)) << ::testing::PrintToString(now) << "\n"
                                                                          << velto->errors();
}

// The first page was first seen with `before`; the user then changed it and switched to
// the next page, which captures nothing.
TEST_F(GtkModeRestore, BackToAPageLeftByATabSwitchKeepsWhatTheUserLeftThere) {
    ASSERT_NO_FATAL_FAILURE(show(before));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(visit(*other, "Other window"));
    ASSERT_NO_FATAL_FAILURE(visitFixture());
    ASSERT_NO_FATAL_FAILURE(workSwitchPageAndGoBack());
}

// A departure capture that was put back holds only until the user is back: after more
// work on the page and a tab switch, going back keeps that work.
TEST_F(GtkModeRestore, AfterItsRestoreAPageLeftByATabSwitchKeepsWhatTheUserDidSince) {
    ASSERT_NO_FATAL_FAILURE(leaveChangeAndGoBack());
    // That the restore puts everything back is the test above; here it is enough that it
    // ran, and that its time window has passed, so that the work below is the user's alone.
    FixtureView now;
    ASSERT_TRUE(waitUntil([&] { return (now = view()).page == before.page && now.row == before.row; }, 20s))
        << ::testing::PrintToString(now);
    waitOutRestores(std::chrono::steady_clock::now());
    ASSERT_NO_FATAL_FAILURE(workSwitchPageAndGoBack());
}

TEST_F(GtkModeRestore, WithRestoreOffNothingIsPutBack) {
    std::filesystem::create_directories(folders.preferencesPath().parent_path());
    std::ofstream(folders.preferencesPath()) << json{{std::string(rawValue(Option::restore)), false}}.dump();
    ASSERT_NO_FATAL_FAILURE(leaveChangeAndGoBack());
    ASSERT_TRUE(visitWorkerQuiet(velto->pid()));
    EXPECT_EQ(settledFrame([](const ScreenRect&) { return true; }), moved);
    EXPECT_EQ(view(), away);
}

// Mousepad with two documents, each in a tab of its own.
class GtkModeMousepad : public GtkModeTest {
protected:
    void SetUp() override {
        if (!Mousepad::installed()) GTEST_SKIP() << "Mousepad is not installed";
        editor.emplace(folder.path(), std::vector<std::string>{"one.txt", "two.txt"});
        ASSERT_TRUE(waitUntil([&] { return !windowsOfProcess(client, editor->pid()).empty(); })) << "no window";
        editorWindow = windowsOfProcess(client, editor->pid()).front();
    }

    // Waits until the popover lists these rows, then gives the editor the focus again.
    bool listed(const std::vector<std::string>& wanted) {
        return waitUntil(
                   [&] {
                       auto shown = rows();
                       return shown &&
                              std::ranges::all_of(wanted, [&](const auto& row) { return contains(*shown, row); });
                   },
                   30s) &&
               activateAndWait(client, editorWindow);
    }

    TemporaryDirectory folder;
    std::unique_ptr<FixtureWindow> other = window("Other window");
    std::optional<Mousepad> editor;
    uint32_t editorWindow = 0;
};

// The first document was first seen with the caret at its start; the user then moves it
// to the end and switches to the second document with Ctrl+PageDown.
TEST_F(GtkModeMousepad, BackToADocumentLeftByATabSwitchKeepsItsCaret) {
    ASSERT_TRUE(activateAndWait(client, editorWindow));
    ASSERT_TRUE(editor->press("ctrl+Page_Up"));
    ASSERT_TRUE(editor->showing(0));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(visit(*other, "Other window"));
    ASSERT_TRUE(activateAndWait(client, editorWindow));
    ASSERT_TRUE(listed({"current " + editor->title(0)}));

    ASSERT_TRUE(editor->press("ctrl+End"));
    std::optional<Mousepad::Document> left;
    ASSERT_TRUE(waitUntil([&] { return (left = editor->settled()) && left->caret > 0 && left->scroll > 0; }));
    ASSERT_TRUE(editor->press("ctrl+Page_Down"));
    ASSERT_TRUE(editor->showing(1));
    ASSERT_TRUE(listed({"current " + editor->title(1), "row " + editor->title(0)}));

    auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(run("xdotool key alt+bracketleft"));
    EXPECT_TRUE(editor->showing(0)) << "the first document did not come back";
    waitOutRestores(pressed);
    EXPECT_EQ(editor->shown(), left) << velto->errors();
}

}  // namespace
}  // namespace velto::test
