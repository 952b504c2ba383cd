/*
 * Checks how a window turns into JSON and back, both through windowToJson and windowFromJson and
 * through the conversions of nlohmann::json. The keys id, application and title are required; the
 * other four may be absent, and absence must survive both directions. Input that does not fit has
 * to raise a WindowDecodeError that carries the offending key.
 */
#include "core/window_json.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

using nlohmann::json;

TEST(WindowJson, RoundTripKeepsEveryField) {
    // The first window has the largest 64-bit id and the smallest 32-bit process ID. The second
    // has empty strings, which must not turn into absent fields, and the third has absent fields
    // and text outside ASCII.
    const Window windows[] = {
        Window::fromFields(18446744073709551615u, "Files", "Home", -2147483648, "org.files", ":1.5", "/org/files"),
        Window::fromFields(0, "", "", 2147483647, "", "", ""),
        Window::fromFields(3, "Éditeur", "naïve ‹tab› — ’", {}, {}, {}, {}),
    };
    for (const auto& window : windows) {
        EXPECT_EQ(windowFromJson(json::parse(windowToJson(window).dump())), window);
        EXPECT_EQ(json(window).get<Window>(), window);
    }
}

TEST(WindowJson, WritesAbsentFieldsNowhere) {
    json written = windowToJson(Window(5, "Files", "Home"));
    EXPECT_EQ(written, json::parse(R"({"id":5,"application":"Files","title":"Home"})"));
    // Process ID 0 is a present value, not a missing one, so it is written and all seven keys
    // appear.
    json all = windowToJson(Window::fromFields(5, "a", "b", 0, "c", "d", "e"));
    EXPECT_EQ(all.size(), 7u);
    EXPECT_EQ(all["processID"], 0);
    EXPECT_EQ(all["objectPath"], "e");
}

TEST(WindowJson, ReadsMinimalAndNullFieldsAsAbsent) {
    // For the optional keys null counts as absent, and unknown keys are skipped whatever their
    // type. Keys are case-sensitive, so ProcessID with a string does not fail as processID would.
    // The empty title stays empty, because decoding does not put the application in its place.
    const char* texts[] = {
        R"({"id":5,"application":"Files","title":""})",
        R"({"title":"","application":"Files","id":5,"processID":null,"applicationID":null,
          "busName":null,"objectPath":null})",
        R"({"id":5,"application":"Files","title":"","extra":[1],"ProcessID":"x","TITLE":3})",
    };
    for (const char* text : texts) {
        Window window = windowFromJson(json::parse(text));
        EXPECT_EQ(window, Window::fromFields(5, "Files", "", {}, {}, {}, {})) << text;
        EXPECT_EQ(windowToJson(window), json::parse(R"({"id":5,"application":"Files","title":""})"));
    }
}

TEST(WindowJson, ReadsTheOptionalFields) {
    Window window = windowFromJson(json::parse(
        R"({"id":9,"application":"a","title":"t","processID":-1,"applicationID":"org.a",
          "busName":":1.2","objectPath":"/a"})"));
    EXPECT_EQ(window, Window::fromFields(9, "a", "t", -1, "org.a", ":1.2", "/a"));
}

TEST(WindowJson, RejectsAnInvalidObjectNamingTheKey) {
    struct Case {
        const char* text;
        const char* key;
    };
    // An empty key means that the value was no object at all. The large numbers lie one outside
    // their range: 18446744073709551616 is 2 to the 64th, and 2147483648 is one above the largest
    // 32-bit int. 1e3 fails although it equals 1000, because nlohmann::json parses a number with
    // an exponent as floating point.
    const Case cases[] = {
        {R"([1,2])", ""},
        {R"("window")", ""},
        {R"(null)", ""},
        {R"({"application":"a","title":"t"})", "id"},
        {R"({"id":null,"application":"a","title":"t"})", "id"},
        {R"({"id":-1,"application":"a","title":"t"})", "id"},
        {R"({"id":"1","application":"a","title":"t"})", "id"},
        {R"({"id":1.5,"application":"a","title":"t"})", "id"},
        {R"({"id":1e3,"application":"a","title":"t"})", "id"},
        {R"({"id":18446744073709551616,"application":"a","title":"t"})", "id"},
        {R"({"id":true,"application":"a","title":"t"})", "id"},
        {R"({"id":1,"title":"t"})", "application"},
        {R"({"id":1,"application":7,"title":"t"})", "application"},
        {R"({"id":1,"application":"a"})", "title"},
        {R"({"id":1,"application":"a","title":null})", "title"},
        {R"({"id":1,"application":"a","title":["t"]})", "title"},
        {R"({"id":1,"application":"a","title":"t","processID":"12"})", "processID"},
        {R"({"id":1,"application":"a","title":"t","processID":2147483648})", "processID"},
        {R"({"id":1,"application":"a","title":"t","processID":-2147483649})", "processID"},
        {R"({"id":1,"application":"a","title":"t","processID":1.5})", "processID"},
        {R"({"id":1,"application":"a","title":"t","applicationID":1})", "applicationID"},
        {R"({"id":1,"application":"a","title":"t","busName":{}})", "busName"},
        {R"({"id":1,"application":"a","title":"t","objectPath":false})", "objectPath"},
    };
    for (const auto& c : cases) {
        // The key and the message are needed afterwards, so the error is caught by hand; coming
        // back from the decoder at all is a failure.
        try {
            windowFromJson(json::parse(c.text));
            ADD_FAILURE() << "decoded " << c.text;
        } catch (const WindowDecodeError& error) {
            EXPECT_EQ(error.key(), c.key) << c.text;
            if (*c.key) {
                EXPECT_NE(std::string(error.what()).find(std::string("\"") + c.key + "\""), std::string::npos)
                    << error.what();
            }
        }
    }
}

TEST(WindowJson, AcceptsIntegersBuiltInCode) {
    // A C++ int is stored as a signed number, while the parser stores non-negative ones as
    // unsigned. The decoder must take 5 in either form and still refuse -5.
    json object = {{"id", 5}, {"application", "a"}, {"title", "t"}, {"processID", 7}};
    EXPECT_EQ(object.get<Window>(), Window::fromFields(5, "a", "t", 7, {}, {}, {}));
    object["id"] = -5;
    EXPECT_THROW(object.get<Window>(), WindowDecodeError);
}

}  // namespace
}  // namespace velto
