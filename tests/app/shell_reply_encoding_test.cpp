// The reply and tab-request lines are written without a JSON tree; they must come out
// byte for byte as the tree encoder (nlohmann, sorted keys) wrote them, and refuse the
// same texts.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_json_writer.h"
#include "app/shell_output.h"
#include "app/shell_snapshot.h"
#include "core/window_json.h"

namespace velto::Shell {
namespace {

using nlohmann::json;

// The tree form the replies had before, kept here as the reference.
template <class T>
void put(json& tree, const char* key, const std::optional<T>& value) {
    // An empty optional leaves its key out of the object altogether, so the line never shows null
    // for it. A held zero is still a value and is written.
    if (value) tree[key] = *value;
}

// The order of the assignments is free: the tree keeps its keys sorted, so dump() puts "activate"
// first when it is present and "tabInterval" last.
std::string referenceEncode(const Snapshot& snapshot) {
    json tree = json::object();
    tree["generation"] = snapshot.generation;
    put(tree, "cursor", snapshot.cursor);
    // Set before the loop so that a snapshot without rows still gets "rows":[] and not a missing
    // key.
    tree["rows"] = json::array();
    for (const Row& row : snapshot.rows)
        tree["rows"].push_back(json{{"sequence", row.sequence}, {"window", row.window}, {"time", row.time}});
    tree["back"] = snapshot.back;
    tree["forward"] = snapshot.forward;
    put(tree, "activate", snapshot.activate);
    put(tree, "departed", snapshot.departed);
    put(tree, "previousWindow", snapshot.previousWindow);
    put(tree, "destination", snapshot.destination);
    tree["live"] = snapshot.live;
    tree["retryAfter"] = Snapshot::retryAfter;
    tree["holdDuration"] = Snapshot::holdDuration;
    tree["tabInterval"] = Snapshot::tabInterval;
    // With its default error handler dump() throws on text that is not valid UTF-8; outcome()
    // turns that into "refused".
    return tree.dump();
}

std::string referenceEncode(const TabRequest& request) {
    return json{{"tab", request.tab}, {"id", request.id}, {"sequence", request.sequence}}.dump();
}

// The encoded line, or "refused" when the encoder would not write it.
template <class Message, class Encoder>
std::string outcome(const Message& message, Encoder encoder) {
    // Both encoders' exceptions become the same word, so comparing two outcomes also compares
    // which texts are refused, but not the reasons given. An exception of another type passes
    // through and fails the test.
    try {
        return encoder(message);
    } catch (const json::exception&) {
        return "refused";
    } catch (const EncodeError&) {
        return "refused";
    }
}

// The lambda picks the Snapshot overload; the bare name of an overloaded function could not be
// deduced as a template argument.
std::string expected(const Snapshot& s) {
    return outcome(s, [](const Snapshot& m) { return referenceEncode(m); });
}
std::string written(const Snapshot& s) {
    return outcome(s, [](const Snapshot& m) { return encode(m); });
}

// The time holds U+202F, three bytes in UTF-8, so even a plain ASCII title is tested next to
// multi-byte text.
Snapshot withTitle(const std::string& title) {
    Snapshot snapshot;
    snapshot.rows.push_back(Row{1, Window(7, "App", title), "9:41\u202fAM"});
    return snapshot;
}

// These limits give the longest numbers a line can hold: int64Min and uint64Max both take 20
// characters.
constexpr auto int64Min = std::numeric_limits<int64_t>::min();
constexpr auto int64Max = std::numeric_limits<int64_t>::max();
constexpr auto uint64Max = std::numeric_limits<uint64_t>::max();

TEST(ShellReplyEncoding, SnapshotsComeOutAsTheTreeEncoderWroteThem) {
    Snapshot full;
    full.generation = int64Min;
    full.cursor = int64Max;
    full.back = true;
    full.activate = uint64Max;
    full.departed = -1;
    // Zero in an optional that is set: the key must appear, unlike in a snapshot that leaves it
    // empty.
    full.previousWindow = 0;
    full.destination = 12;
    full.live = {1, 2, 3, int64Max};
    // The process id is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int. The empty texts go through the same window encoding on both sides.
    full.rows.push_back(Row{1, Window::fromFields(uint64Max, "", "", -2147483647 - 1, "", "", ""), ""});
    full.rows.push_back(Row{2,
                            Window::fromFields(5, "Files", "Home", 2147483647, "org.gnome.Nautilus", ":1.42",
                                               "/org/a11y/atspi/accessible/root"),
                            "23:59"});
    full.rows.push_back(Row{3, Window(6, "Term", "x", 0), "12:00"});

    Snapshot noHistory;
    Snapshot forwardOnly;
    forwardOnly.forward = true;
    forwardOnly.cursor = 0;
    forwardOnly.live = {0};

    // Bytes 1 to 31, each of which JSON requires to be escaped. NUL is left to the random texts
    // below.
    std::string everyControl;
    for (char c = 1; c < 0x20; ++c) everyControl += c;
    // A hex escape takes in every hex digit after it, so the character that follows one in these
    // literals must not be a hex digit, like the z in "a\x80z".
    const std::vector<std::pair<const char*, Snapshot>> cases = {
        {"no history", noHistory},
        {"every field", full},
        {"forward only", forwardOnly},
        {"quotes and backslashes", withTitle(R"("quoted" \ back\slash \" \\)")},
        {"control characters and DEL", withTitle(everyControl + "\x7f")},
        {"named escapes", withTitle("\b\f\n\r\t")},
        {"two-, three- and four-byte UTF-8", withTitle("caf\u00e9 \u65e5\u672c \U0001F600 \u202f \uffff \U0010FFFF")},
        {"a lone continuation byte", withTitle("a\x80z")},
        {"a sequence cut short at the end", withTitle("caf\xc3")},
        {"a sequence cut short by ASCII", withTitle("\xe6\x97z")},
        {"an overlong form", withTitle("\xc0\xaf")},
        {"an overlong three-byte form", withTitle("\xe0\x80\xaf")},
        {"a surrogate", withTitle("\xed\xa0\x80")},
        {"past U+10FFFF", withTitle("\xf4\x90\x80\x80")},
        {"bytes that never start a sequence", withTitle("\xf5\x80\x80\x80 \xff")},
    };
    for (const auto& [what, snapshot] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(written(snapshot), expected(snapshot));
    }
    // The refusals above are refusals of the whole line, in any text of it.
    Snapshot badTime = noHistory;
    badTime.rows.push_back(Row{1, Window(7, "App", "t"), "\xff"});
    // Compared with the word itself: agreement alone would also hold if both encoders accepted the
    // text.
    EXPECT_EQ(written(badTime), "refused");
    EXPECT_EQ(written(withTitle("\xc3")), "refused");
}

// Random texts, mostly of the bytes where encoders go wrong: both encoders agree on every
// one, refusals included.
TEST(ShellReplyEncoding, RandomTextsAgreeWithTheTreeEncoder) {
    // The bytes lie at the edges of the UTF-8 ranges: 0x80 and 0xbf bound the continuation bytes,
    // and 0x9f and 0xa0 divide valid from invalid second bytes after 0xe0 (overlong below 0xa0)
    // and 0xed (a surrogate above 0x9f).
    const unsigned char interesting[] = {0x00, 0x01, 0x1f, 0x20, '"',  '\\', '/',  'a',  0x7f, 0x80, 0xbf, 0xc0,
                                         0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0x9f, 0xa0};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(12);
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Lengths run from 0 to 7, so the empty text comes up too, and many sequences are cut
        // short by the end.
        int length = static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) {
            if (random() % 4 == 0)
                text += static_cast<char>(random() % 256);
            else
                text += static_cast<char>(interesting[random() % sizeof interesting]);
        }
        Snapshot snapshot = withTitle(text);
        std::string want = expected(snapshot);
        refused += want == "refused";
        ASSERT_EQ(written(snapshot), want) << testing::PrintToString(text);
    }
    EXPECT_GT(refused, 1000);  // the table reached the refusals
    // The upper bound makes sure that enough texts were accepted; if nearly all were refused,
    // agreement would say little about the bytes written.
    EXPECT_LT(refused, 19000);
}

// The writer keeps the texts of the last reply's `live` list and rows and copies what the
// next one shares with it. Replies in a row, as a session changes them from one to the
// next, each come out as the tree encoder wrote them.
TEST(ShellReplyEncoding, RepliesInARowAgreeWithTheTreeEncoder) {
    auto row = [](int64_t sequence, std::string title = "t", std::string time = "9:41") {
        return Row{sequence, Window(static_cast<uint64_t>(sequence) + 100, "App", std::move(title)), std::move(time)};
    };
    // Both ends are included: sequences(1, 100) holds 100 numbers.
    auto sequences = [](int64_t from, int64_t to) {
        std::vector<int64_t> list;
        for (int64_t sequence = from; sequence <= to; ++sequence) list.push_back(sequence);
        return list;
    };
    using Step = std::function<void(Snapshot&)>;
    // Each step changes what the one before it left, so their order matters. The list goes from
    // 1..100 to 2..101, loses 52 (index 50), and is cut to 60 numbers, 2..51 and 53..62. The next
    // list then shares the run 3, 4, 5, 6 with it and has 5 once more at the end.
    const std::vector<std::pair<const char*, Step>> steps = {
        {"a full history", [&](Snapshot& s) { s.live = sequences(1, 100); }},
        {"the same again", [](Snapshot&) {}},
        {"the oldest dropped, a new one added",
         [](Snapshot& s) { s.live.erase(s.live.begin()), s.live.push_back(101); }},
        {"one in the middle closed", [](Snapshot& s) { s.live.erase(s.live.begin() + 50); }},
        {"the newest dropped", [](Snapshot& s) { s.live.resize(60); }},
        {"a run of the last list with others around it", [&](Snapshot& s) { s.live = {1, 3, 4, 5, 6, 200, 201, 5}; }},
        {"numbers of other lengths", [](Snapshot& s) { s.live = {-1, 0, 9, 10, 99, 100, int64Min, int64Max}; }},
        {"empty", [](Snapshot& s) { s.live.clear(); }},
        {"one", [](Snapshot& s) { s.live = {int64Max}; }},
        {"rows", [&](Snapshot& s) { s.rows = {row(1), row(2), row(3), row(4), row(5), row(6)}; }},
        {"the rows moved by one", [&](Snapshot& s) { s.rows.erase(s.rows.begin()), s.rows.push_back(row(7)); }},
        {"a row's title changed", [](Snapshot& s) { s.rows[2].window = Window(103, "App", "new title"); }},
        {"a row's time changed", [](Snapshot& s) { s.rows[3].time = "9:42"; }},
        {"a row's window id changed", [](Snapshot& s) { s.rows[4].window = Window(1, "App", "t"); }},
        {"a row repeated", [](Snapshot& s) { s.rows.push_back(s.rows.back()); }},
        {"a row not valid UTF-8", [&](Snapshot& s) { s.rows[0] = row(2, "\xff"); }},
        {"after the refusal", [&](Snapshot& s) { s.rows[0] = row(2); }},
        {"no rows", [](Snapshot& s) { s.rows.clear(); }},
    };
    Snapshot snapshot;
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step(snapshot);
        // One call of written() for each step, so the writer always compares with the step before.
        // The step after the refused row shows that a refusal leaves nothing behind that spoils
        // the next line.
        EXPECT_EQ(written(snapshot), expected(snapshot));
    }

    // A random walk of such changes.
    std::mt19937 random(5);
    // The walk goes on from the last step's snapshot: one number in the list and no rows.
    for (int round = 0; round < 5000; ++round) {
        switch (random() % 6) {
        case 0:
            // The check for an empty list also keeps the remainder from dividing by zero.
            if (!snapshot.live.empty()) snapshot.live.erase(snapshot.live.begin() + random() % snapshot.live.size());
            break;
        case 1:
            // Gives -10 to 1989, so signs and lengths vary. The cast comes before the subtraction,
            // which in unsigned arithmetic would wrap around instead of going below zero.
            snapshot.live.push_back(static_cast<int64_t>(random() % 2000) - 10);
            break;
        case 2:
            // The new size is between 0 and the present one, so the list is only ever cut, or left
            // as it is.
            snapshot.live.resize(random() % (snapshot.live.size() + 1));
            break;
        case 3:
            // With only 20 sequences and two titles, rows often share a sequence but differ in
            // text, which a copy chosen by sequence alone would get wrong.
            snapshot.rows.push_back(row(random() % 20, random() % 2 ? "a" : "b"));
            break;
        case 4:
            if (!snapshot.rows.empty()) snapshot.rows.erase(snapshot.rows.begin() + random() % snapshot.rows.size());
            break;
        default:
            break;  // the same again
        }
        // A round adds at most one row, so dropping one is enough to keep the limit of 8.
        if (snapshot.rows.size() > 8) snapshot.rows.erase(snapshot.rows.begin());
        ASSERT_EQ(written(snapshot), expected(snapshot)) << "round " << round;
    }
}

TEST(ShellReplyEncoding, TabRequestsComeOutAsTheTreeEncoderWroteThem) {
    for (const TabRequest& request : {TabRequest{3, 77, 12}, TabRequest{-2147483647 - 1, uint64Max, int64Min},
                                      TabRequest{2147483647, 0, int64Max}}) {
        // No outcome() here: the requests are made of numbers alone, with no text to refuse, and
        // an exception would fail the test.
        EXPECT_EQ(encode(request), referenceEncode(request));
    }
}

}  // namespace
}  // namespace velto::Shell
