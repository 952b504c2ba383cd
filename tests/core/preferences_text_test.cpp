/*
 * Checks that parse turns preferences text into a JSON object or a failure message, and that
 * format picks a layout that fits the byte bound. Parsing runs over a table of accepted and
 * rejected texts, and formatting is compared with the JSON library's own dump.
 */
#include "core/preferences_text.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

using nlohmann::json;
namespace text = preferences_text;

// `depth` containers nested in one another inside a top-level object's "a", so that the
// whole text is nested depth + 1 deep.
std::string nestedIn(int depth, bool arrays) {
    // The scalar adds no level: nestedIn(2, true) gives {"a":[[true]]}, which is 3 deep.
    std::string inside = "true";
    for (int i = 0; i < depth; ++i) inside = arrays ? "[" + inside + "]" : R"({"b":)" + inside + "}";
    return R"({"a":)" + inside + "}";
}

TEST(PreferencesText, ReadsOnlyAnObjectNestedNoDeeperThanTheBound) {
    const int deepest = text::maximumDepth - 1;  // inside the top-level object
    struct Case {
        std::string text;
        bool read;
        std::string failure;
    };
    const Case cases[] = {
        {nestedIn(deepest, true), true, ""},
        {nestedIn(deepest, false), true, ""},
        {nestedIn(deepest + 1, true), false, "nested deeper than 32 levels"},
        {nestedIn(deepest + 1, false), false, "nested deeper than 32 levels"},
        {R"({"zzz": )" + std::string(100000, '[') + std::string(100000, ']') + "}", false,
         "nested deeper than 32 levels"},
        {std::string(100000, '['), false, "nested deeper than 32 levels"},
        {"{", false, "not JSON"},
        {"", false, "not JSON"},
        {R"({"names": ")"
         "\xff"
         R"("})",
         false, "not JSON"},
        {R"({"times": false} {})", false, "not JSON"},
        {"[true]", false, "not a JSON object"},
        {"null", false, "not a JSON object"},
        {R"( {"times": false} )", true, ""},
    };
    for (const Case& c : cases) {
        // Some texts run to 200,000 brackets, so a failing row prints only the start.
        const std::string shown = c.text.substr(0, 60);
        std::string failure;
        const std::optional<json> values = text::parse(c.text, failure);
        EXPECT_EQ(values.has_value(), c.read) << shown;
        if (values) {
            // json::parse throws on malformed text, so it is asked only once a value was read.
            EXPECT_EQ(*values, json::parse(c.text)) << shown;
        }
        EXPECT_EQ(failure, c.failure) << shown;
    }
}

TEST(PreferencesText, SavesIndentedWhileThatFitsThenOnOneLineThenNot) {
    const json small = {{"times", false}, {"excludedApplications", {{"org.mail", "Mail"}}}};
    EXPECT_EQ(text::format(small), small.dump(2) + "\n");

    // A long array deep inside: every element on a line of its own would pass the bound.
    json deep = json::array();
    // With the outer object and 30 wraps, each zero sits 32 levels deep. Indented it takes 64
    // spaces, a digit, a comma and a newline, about 13 MB in all, against 2 bytes each on one
    // line.
    for (int i = 0; i < 200000; ++i) deep.push_back(0);
    for (int i = 0; i < text::maximumDepth - 2; ++i) deep = json::array({deep});
    const json wide = {{"a", deep}};
    ASSERT_GT(wide.dump(2).size(), text::maximumBytes);
    EXPECT_EQ(text::format(wide), wide.dump() + "\n");

    // The string alone fills the bound, so its key and quotes exceed it in either layout.
    EXPECT_EQ(text::format({{"pad", std::string(text::maximumBytes, 'x')}}), std::nullopt);

    // A lone 0xE9 byte is not valid UTF-8, on which a plain dump() throws; format must write
    // U+FFFD instead.
    EXPECT_EQ(text::format({{"caf\xe9", "x"}}), json({{"caf\uFFFD", "x"}}).dump(2) + "\n");
}

}  // namespace
}  // namespace velto
