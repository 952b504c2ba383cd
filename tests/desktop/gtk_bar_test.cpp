// The bar under openbox, driven through XTest: short presses navigate, a press held past
// the hold time opens the popover and navigates nowhere, the popover's rows and buttons
// send their records, and velto_begin sets the buttons' sensitivity and the menu icon.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/desktop/shared_desktop.h"
#include "tests/fixtures/gtk/gtk_probe_client.h"

namespace velto::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr DesktopOptions withoutAccessibility{.accessibility = false};

class Bar : public SharedDesktopTest<withoutAccessibility> {
protected:
    void SetUp() override {
        ASSERT_TRUE(probe.started());
        probe.takeEvents();
    }

    // The bar after velto_begin, once it is on the screen.
    json barAfter(const std::string& canBack, const std::string& canForward, const std::string& paused = "0") {
        probe.command({"begin", canBack, canForward, paused});
        // Laid out: the style sheet gives each button at least 30 pixels.
        auto bar = probe.dumpUntil([](const json& d) {
            const json& back = d["back"]["screen"];
            return d["window"]["mapped"].get<bool>() && !back.empty() && back[2].get<int>() >= 30;
        });
        if (!bar) throw std::runtime_error("the bar did not appear");
        return *bar;
    }

    // Every action up to and including a click on Forward: X input arrives in order, so
    // whatever an earlier press sent is among them.
    std::vector<Action> actionsUpToForward(const json& bar) {
        clickAt(bar["forward"]["screen"]);
        EXPECT_TRUE(probe.waitForEvent(actionLine(VeltoAction::forward)));
        return probe.takeActions();
    }

    GtkProbe probe;
};

TEST_F(Bar, ShortPressesNavigate) {
    json bar = barAfter("1", "1");
    clickAt(bar["back"]["screen"]);
    EXPECT_TRUE(probe.waitForEvent(actionLine(VeltoAction::back)));
    clickAt(bar["forward"]["screen"]);
    EXPECT_TRUE(probe.waitForEvent(actionLine(VeltoAction::forward)));
    EXPECT_EQ(probe.takeActions(), (std::vector<Action>{{VeltoAction::back, 0}, {VeltoAction::forward, 0}}));
    EXPECT_FALSE(probe.dump()["popover"]["visible"]);
}

TEST_F(Bar, HeldPressOpensThePopoverAndNavigatesNowhere) {
    for (const char* button : {"back", "forward"}) {
        SCOPED_TRACE(button);
        json bar = barAfter("1", "1");
        auto pressed = std::chrono::steady_clock::now();
        pressAt(bar[button]["screen"]);
        ASSERT_TRUE(probe.dumpUntil([](const json& d) { return d["popover"]["mapped"].get<bool>(); }));
        EXPECT_GE(std::chrono::steady_clock::now() - pressed, 420ms);  // not before the hold time
        waitUntil([&] { return std::chrono::steady_clock::now() - pressed > 700ms; });
        release();
        probe.command({"hide"});
        EXPECT_EQ(actionsUpToForward(bar), (std::vector<Action>{{VeltoAction::forward, 0}}));
    }
}

TEST_F(Bar, BeginSetsSensitivityAndTheMenuIcon) {
    json bar = barAfter("0", "1");
    EXPECT_FALSE(bar["back"]["sensitive"]);
    EXPECT_TRUE(bar["forward"]["sensitive"]);
    EXPECT_EQ(bar["back"]["icon"], "go-previous-symbolic");
    EXPECT_EQ(bar["forward"]["icon"], "go-next-symbolic");
    EXPECT_EQ(bar["menu"]["icon"], "document-open-recent-symbolic");
    clickAt(bar["back"]["screen"]);  // greyed: no click
    EXPECT_EQ(actionsUpToForward(bar), (std::vector<Action>{{VeltoAction::forward, 0}}));

    bar = barAfter("1", "0", "1");
    EXPECT_TRUE(bar["back"]["sensitive"]);
    EXPECT_FALSE(bar["forward"]["sensitive"]);
    EXPECT_EQ(bar["menu"]["icon"], "media-playback-pause-symbolic");
    EXPECT_EQ(barAfter("1", "1")["menu"]["icon"], "document-open-recent-symbolic");
}

TEST_F(Bar, PopoverItemsSendTheirRecords) {
    barAfter("1", "1");
    probe.command({"row", "41", "Terminal", "XTerm", "12:00", "0", "1"});
    probe.command({"row", "42", "Editor", "gedit", "", "1", "0"});
    probe.command({"app", "2", "0", "Files"});
    probe.command({"button", std::to_string(static_cast<uint32_t>(VeltoAction::clear)), "0", "Clear History"});
    probe.command({"show"});
    auto shown = probe.dumpUntil([](const json& d) {
        for (const auto& item : d["list"]["children"])
            if (item["screen"].empty() || item["screen"][2].get<int>() < 300) return false;  // the list's width
        return d["popover"]["mapped"].get<bool>();
    });
    ASSERT_TRUE(shown);
    const json& items = (*shown)["list"]["children"];
    std::vector<Action> expected{
        {VeltoAction::select, 41}, {VeltoAction::select, 42}, {VeltoAction::app, 2}, {VeltoAction::clear, 0}};
    for (size_t i = 0; i < expected.size(); ++i) {
        clickAt(items[i]["screen"]);
        EXPECT_TRUE(probe.waitForEvent(actionLine(expected[i].first, expected[i].second)));
    }
    EXPECT_EQ(probe.takeActions(), expected);
}

}  // namespace
}  // namespace velto::test
