// The shell-mode protocol, spoken to the real executable over pipes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

#include "core/history_limits.h"
#include "tests/app/shell_session.h"

namespace velto::test {
namespace {

using nlohmann::json;

// Uses `at`, which throws on a row without "sequence", so a malformed row fails the test instead
// of adding a null to the list.
json sequences(const json& rows) {
    json result = json::array();
    for (const json& row : rows) result.push_back(row.at("sequence"));
    return result;
}

// googletest builds a new fixture for each test, so each one has its own child process with an
// empty history. That is why the tests can expect literal sequences counted from 1.
class ShellProtocol : public ::testing::Test {
protected:
    // `extra` is merged beside "action" and "window", not into the window, so it carries command
    // settings such as "restore" or "excluded". Extra window keys have to go through `windowJson`
    // instead.
    json focus(uint64_t id, const std::string& application, json extra = json::object()) {
        json command = focusOn(windowJson(id, application, application + " window"));
        command.update(extra);
        return shell.send(command);
    }

    // Built with the defaults, so the child has no display and no session bus, and the replies
    // depend on the commands alone.
    ShellSession shell;
};

TEST_F(ShellProtocol, EndOfInputAtOnceWritesNothingAndExitsWithZero) {
    shell.child().closeInput();
    EXPECT_EQ(shell.child().readAll(), "");
    auto status = shell.child().wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(shell.errors(), "");
}

TEST_F(ShellProtocol, FirstReplyOfAnEmptyHistory) {
    json reply = shell.send({{"action", "back"}});
    // Comparing the whole object also proves what is left out: without a visit there is no
    // "cursor" or "activate" key, not even a null one.
    EXPECT_EQ(reply, (json{{"generation", 0},
                           {"rows", json::array()},
                           {"back", false},
                           {"forward", false},
                           {"live", json::array()},
                           {"retryAfter", 901},
                           {"holdDuration", 420},
                           {"tabInterval", 160}}));
}

TEST_F(ShellProtocol, FocusRecordsVisitsAndNamesTheDepartedOne) {
    json first = focus(10, "A");
    EXPECT_EQ(first["cursor"], 1);
    EXPECT_EQ(first["live"], json::array({1}));
    EXPECT_FALSE(first.contains("departed"));
    json second = focus(20, "B");
    EXPECT_EQ(second["cursor"], 2);
    EXPECT_EQ(second["live"], json::array({1, 2}));
    // "departed" is the sequence of the visit that was left, while "previousWindow" is the id of
    // its window: visit 1 was window 10.
    EXPECT_EQ(second["departed"], 1);
    EXPECT_EQ(second["previousWindow"], 10);
    // A plain focus is not the arrival of a navigation, so it names no destination.
    EXPECT_FALSE(second.contains("destination"));
    EXPECT_TRUE(second["back"]);
    EXPECT_FALSE(second["forward"]);
    ASSERT_EQ(second["rows"].size(), 2u);
    // The text depends on the clock, so the test checks its type and that it is not empty, but no
    // exact value.
    EXPECT_TRUE(second["rows"][1]["time"].is_string());
    EXPECT_FALSE(second["rows"][1]["time"].get<std::string>().empty());
}

TEST_F(ShellProtocol, RowsCarryTheWindowAsSentWithoutUnknownKeysOrNulls) {
    json full = windowJson(7, "Files", "",
                           {{"processID", -3},
                            {"applicationID", "org.example.Files"},
                            {"busName", ":1.42"},
                            {"objectPath", "/org/example/Files"}});
    // `sent` differs from `full` by one unknown key. Comparing the reply with `full` therefore
    // shows both that this key is dropped and that every known one survives.
    json sent = full;
    sent["colour"] = "blue";
    json reply = shell.send(focusOn(sent));
    EXPECT_EQ(reply["rows"][0]["window"], full);  // the empty title stays empty

    // A null counts as an absent key: the expected window below is built without either of them.
    json sparse = windowJson(8, "Text", "notes", {{"processID", nullptr}, {"busName", nullptr}});
    reply = shell.send(focusOn(sparse));
    EXPECT_EQ(reply["rows"][1]["window"], windowJson(8, "Text", "notes"));
    // Searching the dumped text covers the entire reply, not just the window. It works because no
    // name or title sent here contains the word.
    EXPECT_EQ(reply.dump().find("null"), std::string::npos);
}

TEST_F(ShellProtocol, GenerationIsEchoedAndZeroWhenAbsent) {
    // The values include a negative number and the largest signed 64-bit integer, which would lose
    // digits if it passed through a double.
    for (json generation : {json(0), json(-5), json(9223372036854775807LL), json(42)})
        EXPECT_EQ(shell.send({{"action", "clear"}, {"generation", generation}})["generation"], generation);
    EXPECT_EQ(shell.send({{"action", "clear"}})["generation"], 0);
    // An explicit null is read like a missing key and does not come back as null.
    EXPECT_EQ(shell.send({{"action", "clear"}, {"generation", nullptr}})["generation"], 0);
}

TEST_F(ShellProtocol, BackActivatesAndTheArrivalNamesTheDestination) {
    focus(10, "A");
    focus(20, "B");
    focus(30, "E");
    json back = shell.send({{"action", "back"}});
    // "activate" is a window id and "cursor" a sequence: from visit 3, back leads to visit 2,
    // which is window 20. The cursor moves at once, before any focus confirms the arrival.
    EXPECT_EQ(back["activate"], 20);
    EXPECT_EQ(back["cursor"], 2);
    EXPECT_TRUE(back["forward"]);
    // A second back goes on from the pending target.
    json further = shell.send({{"action", "back"}});
    EXPECT_EQ(further["activate"], 10);
    EXPECT_EQ(further["cursor"], 1);
    EXPECT_FALSE(further["back"]);

    json arrival = focus(10, "A");
    EXPECT_EQ(arrival["cursor"], 1);
    // Visit 2 was a pending target that never got the focus, so the visit departed from is still
    // 3, in window 30.
    EXPECT_EQ(arrival["departed"], 3);
    EXPECT_EQ(arrival["previousWindow"], 30);
    EXPECT_EQ(arrival["destination"], 1);
    // Arriving at the pending target reuses visit 1. A focus on window 10 that was not expected
    // would have added visit 4.
    EXPECT_EQ(arrival["live"], json::array({1, 2, 3}));
    EXPECT_FALSE(arrival.contains("activate"));

    json forward = shell.send({{"action", "forward"}});
    EXPECT_EQ(forward["activate"], 20);
    // Nothing further forward than the newest visit.
    focus(20, "B");
    // The focus that follows settles this step on visit 3, so that the last forward starts from
    // the newest visit with nothing pending.
    shell.send({{"action", "forward"}});
    focus(30, "E");
    json last = shell.send({{"action", "forward"}});
    EXPECT_FALSE(last.contains("activate"));
}

TEST_F(ShellProtocol, SelectNavigatesToAListedVisitOnly) {
    focus(10, "A");
    focus(20, "B");
    json select = shell.send({{"action", "select"}, {"sequence", 1}});
    EXPECT_EQ(select["activate"], 10);
    // The same row again restarts the navigation and activates again.
    EXPECT_EQ(shell.send({{"action", "select"}, {"sequence", 1}})["activate"], 10);
    // An unknown, a negative and a null sequence are all answered normally but start no
    // navigation.
    for (json sequence : {json(99), json(-1), json(nullptr)}) {
        json reply = shell.send({{"action", "select"}, {"sequence", sequence}});
        EXPECT_FALSE(reply.contains("activate")) << sequence;
        // The refused selection leaves the earlier one in place, so the cursor stays on visit 1.
        EXPECT_EQ(reply["cursor"], 1);
    }
}

TEST_F(ShellProtocol, BlockedHidesNavigationAndAnyLaterCommandWithoutTheKeyUnblocks) {
    focus(10, "A");
    focus(20, "B");
    json blocked = shell.send({{"action", "back"}, {"blocked", true}});
    EXPECT_FALSE(blocked.contains("activate"));
    EXPECT_FALSE(blocked["back"]);
    EXPECT_FALSE(blocked["forward"]);
    // Blocking empties the rows but keeps the history: "live" and "cursor" below still show both
    // visits.
    EXPECT_EQ(blocked["rows"], json::array());
    EXPECT_EQ(blocked["cursor"], 2);
    EXPECT_EQ(blocked["live"], json::array({1, 2}));
    EXPECT_FALSE(shell.send({{"action", "select"}, {"sequence", 1}, {"blocked", true}}).contains("activate"));

    // Focus while blocked records no window: nothing is added.
    json ignored = shell.send({{"action", "focus"}, {"window", windowJson(30, "E", "e")}, {"blocked", true}});
    EXPECT_EQ(ignored["live"], json::array({1, 2}));

    // No "blocked" key: unblocked, and the history was interrupted, so the next focus
    // reports no departed visit.
    json unblocked = shell.send({{"action", "closed"}});
    EXPECT_TRUE(unblocked["back"]);
    EXPECT_EQ(sequences(unblocked["rows"]), json::array({1, 2}));
    json next = focus(30, "E");
    EXPECT_FALSE(next.contains("departed"));
    // The new visit gets number 3, so the focus ignored while blocked did not use up a sequence
    // either.
    EXPECT_EQ(next["live"], json::array({1, 2, 3}));
    // The interruption suppresses the departed visit, not the order of the history: back from
    // visit 3 still leads to visit 2, window 20.
    EXPECT_EQ(shell.send({{"action", "back"}})["activate"], 20);
}

TEST_F(ShellProtocol, ExclusionMatchesTheApplicationIdentity) {
    // Visits 1 and 3 share the name "Files", but only visit 1 has an application id, so one
    // exclusion can tell them apart.
    shell.send(focusOn(windowJson(10, "Files", "f", {{"applicationID", "org.example.Files"}})));
    focus(20, "B");
    focus(30, "Files");  // no application id: its identity is its name
    focus(40, "D");

    // The name of a window that has an application id does not exclude it.
    json byName = shell.send({{"action", "closed"}, {"excluded", {"Files"}}});
    EXPECT_EQ(byName["live"], json::array({1, 2, 4}));
    // The exclusion is applied before the navigation in the same command. With visits 1 and 3
    // gone, back from visit 4 lands on visit 2, window 20.
    json byID = shell.send({{"action", "back"}, {"excluded", {"org.example.Files"}}});
    EXPECT_EQ(byID["live"], json::array({2, 4}));
    EXPECT_EQ(byID["activate"], 20);

    // Focus on an excluded application records no window.
    json excludedFocus = shell.send(focusOn(windowJson(50, "x", "y", {{"applicationID", "org.example.Files"}})));
    EXPECT_EQ(excludedFocus["live"], json::array({2, 4}));
    // Visits already removed stay removed when the exclusion is lifted.
    EXPECT_EQ(shell.send({{"action", "closed"}, {"excluded", json::array()}})["live"], json::array({2, 4}));
}

TEST_F(ShellProtocol, AnUnchangedExclusionSetInterruptsNothing) {
    // The set stays in force for the two focus commands without the key. Were it reset by them,
    // sending it again below would count as a change and hide the departed visit.
    shell.send({{"action", "closed"}, {"excluded", {"Z"}}});
    focus(10, "A");
    focus(20, "B");
    json same = focus(10, "A", {{"excluded", {"Z"}}});
    EXPECT_EQ(same["departed"], 2);
    // Emptying the set removes no visit here, yet the change alone interrupts the history, so
    // visit 3 is not reported as departed.
    json changed = focus(20, "B", {{"excluded", json::array()}});
    EXPECT_FALSE(changed.contains("departed"));
}

TEST_F(ShellProtocol, ClosedDropsTheWindowsVisitsAndMergesRevisitsOnlyWithoutRestore) {
    focus(10, "A");
    focus(20, "B");
    focus(10, "A");
    // Without an "id" the command closes no window, which makes it a plain way to read the state.
    EXPECT_EQ(shell.send({{"action", "closed"}})["live"], json::array({1, 2, 3}));
    // Closing window 20 leaves visits 1 and 3 side by side, both of window 10. While restoring is
    // on they stay separate, since each may stand for a different place in the window.
    EXPECT_EQ(shell.send({{"action", "closed"}, {"id", 20}})["live"], json::array({1, 3}));

    focus(20, "B", {{"restore", false}});
    focus(10, "A", {{"restore", false}});
    json merged = shell.send({{"action", "closed"}, {"id", 20}, {"restore", false}});
    // The two focus commands added visits 4 and 5. Once visit 4 is dropped, only visits of window
    // 10 are left, and with restoring off they end up as one, under the newest sequence.
    EXPECT_EQ(merged["live"], json::array({5}));
}

TEST_F(ShellProtocol, WithoutRestoreNoTransitionIsReported) {
    focus(10, "A", {{"restore", false}});
    json second = focus(20, "B");  // restore stays off while the key is absent
    EXPECT_FALSE(second.contains("departed"));
    shell.send({{"action", "back"}});
    json arrival = focus(10, "A");
    EXPECT_FALSE(arrival.contains("departed"));
    EXPECT_FALSE(arrival.contains("destination"));
    // Navigation itself still works with restoring off: the arrival lands on visit 1, and just the
    // report of the transition is missing.
    EXPECT_EQ(arrival["cursor"], 1);
    json restored = focus(20, "B", {{"restore", true}});
    // Turning restoring on takes effect within the same command and does not interrupt the
    // history, so leaving visit 1 is reported at once.
    EXPECT_EQ(restored["departed"], 1);
}

TEST_F(ShellProtocol, ClearKeepsOnlyTheCurrentVisitAndTheNumberingGoesOn) {
    focus(10, "A");
    focus(20, "B");
    focus(30, "E");
    shell.send({{"action", "back"}});
    // Completes the navigation, so the current visit is 2 while the newest is 3. Otherwise the
    // test could not tell keeping the current visit from keeping the newest.
    focus(20, "B");
    json cleared = shell.send({{"action", "clear"}});
    EXPECT_EQ(cleared["live"], json::array({2}));
    EXPECT_EQ(cleared["cursor"], 2);
    // Sequence 3 was cleared but is not given out again; the next visit is 4.
    EXPECT_EQ(focus(40, "D")["live"], json::array({2, 4}));
}

TEST_F(ShellProtocol, ReportsOpensTheCrashReportFolderWithoutAReply) {
    shell.sendWithoutReply(R"({"action":"reports"})");
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(shell.openedPath()); }));
    // The handler's shell creates the file before `echo` fills it, so the content needs a wait of
    // its own. Exactly one line also means that the folder was opened once.
    EXPECT_TRUE(waitUntil([&] { return readFile(shell.openedPath()) == shell.crashDirectory().string() + "\n"; }))
        << readFile(shell.openedPath());
}

TEST_F(ShellProtocol, TicksThatChangeNothingGetNoReply) {
    focus(10, "A");
    shell.sendWithoutReply(R"({"action":"tick"})");
    shell.sendWithoutReply(R"({"action":"tick","id":11})");
    shell.sendWithoutReply(R"({"action":"tick","id":10})");  // no accessible state: no change
    shell.sendWithoutReply(R"({"action":"tick","id":10,"restore":false})");
    // The probe that follows has no "blocked" key and so unblocks again. Its reply shows that none
    // of the ticks, blocked or not, cost visit 1.
    json probe = shell.sendWithoutReply(R"({"action":"tick","id":10,"blocked":true})");
    EXPECT_EQ(probe["live"], json::array({1}));
}

TEST_F(ShellProtocol, CapacityKeepsTheNewestHundredVisits) {
    json reply;
    // Every focus names a new window and application, so no two visits can merge and the sequence
    // equals the id.
    for (uint64_t id = 1; id <= 150; ++id) reply = focus(id, "App" + std::to_string(id));
    ASSERT_EQ(reply["live"].size(), 100u);
    // With 150 visits and room for 100, the oldest one kept is 150 - 100 + 1 = 51.
    EXPECT_EQ(reply["live"].front(), 51);
    EXPECT_EQ(reply["live"].back(), 150);
    // The rows show just the six newest visits, while "live" lists all that are kept.
    EXPECT_EQ(sequences(reply["rows"]), json::array({145, 146, 147, 148, 149, 150}));
    EXPECT_EQ(reply["departed"], 149);
}

// Commands that are written in one go, as many as their lines fit the input pipe, each
// carrying its number as its generation.
std::string burstOf(int count) {
    std::string lines;
    for (int n = 1; n <= count; ++n) {
        // The ids run 101, 102, 100, 101 and so on, so neighbouring commands never name the same
        // window and each is a real change of focus.
        json command = focusOn(windowJson(100 + n % 3, "App" + std::to_string(n % 3), "window"));
        command["generation"] = n;
        lines += command.dump() + "\n";
    }
    return lines;
}

// Replies to commands that were read together go out together, but never wait for input
// that has not come: with the input still open, and part of the next line already there,
// every reply of the burst arrives, in order.
TEST_F(ShellProtocol, ABurstOfCommandsIsAnsweredWholeBeforeTheLoopWaitsForMore) {
    constexpr int burst = 300;  // some 35 KB of commands, 200 KB of replies
    shell.child().write(burstOf(burst) + R"({"action":"clear",)");
    for (int n = 1; n <= burst; ++n) {
        // The limit turns a reply held back until more input comes into a failure that names the
        // command, instead of a test that hangs.
        auto line = shell.child().readLine(std::chrono::seconds(5));
        ASSERT_TRUE(line) << "no reply to command " << n;
        ASSERT_EQ(json::parse(*line)["generation"], n);
    }
    // The rest of the waiting line, alone: its reply comes without any further input.
    shell.child().write(R"("generation":1000})"
                        "\n");
    json reply = shell.reply();
    EXPECT_EQ(reply["generation"], 1000);
    // The clear was carried out, not just answered: of the burst's visits one is left.
    EXPECT_EQ(reply["live"].size(), 1u);
    EXPECT_EQ(shell.errors(), "");
}

// Replies held back while more commands wait go out once enough has gathered for a write of
// its own, without waiting for the rest of the burst: with nothing read yet, the program is
// held in that write by the full output pipe (64 KB) long before it reaches the burst's last
// line, whose refusal it logs only then. Held back until the burst's end, the 600 KB of
// replies would follow that refusal.
TEST_F(ShellProtocol, HeldRepliesGoOutOnceEnoughGatheredWithoutWaitingForTheBurstToEnd) {
    const std::string title(5000, 't');  // a menu of it makes a reply of some 30 KB
    constexpr int visits = HistoryLimits::menuRows;
    for (uint64_t id = 1; id <= visits; ++id) shell.send(focusOn(windowJson(id, "App", title)));
    constexpr int burst = 20;
    std::string lines;
    for (int n = 1; n <= burst; ++n) lines += json{{"action", "closed"}, {"generation", n}}.dump() + "\n";
    shell.child().write(lines + "not a command\n");  // one write, so read at once

    auto first = shell.child().readLine();
    ASSERT_TRUE(first);
    EXPECT_EQ(json::parse(*first)["generation"], 1);
    EXPECT_EQ(shell.errors(), "");
    for (int n = 2; n <= burst; ++n) {
        auto line = shell.child().readLine();
        ASSERT_TRUE(line) << "no reply to command " << n;
        ASSERT_EQ(json::parse(*line)["generation"], n);
    }
    const std::string refusal = "line " + std::to_string(visits + burst + 1) + " rejected";
    EXPECT_TRUE(waitUntil([&] { return shell.errors().find(refusal) != std::string::npos; })) << shell.errors();
}

// Also the reply to a last line without a line feed, which only the end of the input ends.
TEST_F(ShellProtocol, ABurstThatEndsTheInputIsAnsweredWholeBeforeTheProgramEnds) {
    constexpr int burst = 200;
    shell.child().write(burstOf(burst) + R"({"action":"clear","generation":1000})");
    shell.child().closeInput();
    std::string output = shell.child().readAll();
    // One more than the burst: the reply to the unfinished last line ends with a line feed
    // although its command did not.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), burst + 1);
    // The comma closes the number, so a longer one that begins with 1000 cannot match.
    EXPECT_NE(output.find(R"("generation":1000,)"), std::string::npos);
    auto status = shell.child().wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace velto::test
