/*
 * Converts windows to and from JSON, checking each known field before a window is built.
 * required() and lookup() separate mandatory keys from optional ones, the typed readers check the
 * value, and every rejection goes through fail(), which throws with the key's name. Fields are
 * read in a fixed order, so with several bad keys the first one read is reported.
 */
#include "core/window_json.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace velto {

namespace {

using nlohmann::json;

// Being noreturn, it lets the number readers end in a call to it without returning a value.
[[noreturn]] void fail(const std::string& key, const std::string& problem) {
    throw WindowDecodeError(key, "window: key \"" + key + "\" " + problem);
}

// The value of a key, or null when it is missing or null.
const json* lookup(const json& object, const std::string& key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const json& required(const json& object, const std::string& key) {
    auto found = object.find(key);
    if (found == object.end()) fail(key, "is missing");
    if (found->is_null()) fail(key, "is null");
    return *found;
}

std::string text(const json& value, const std::string& key) {
    if (!value.is_string()) fail(key, "must be a string");
    return value.get<std::string>();
}

std::optional<std::string> optionalText(const json& object, const std::string& key) {
    const json* value = lookup(object, key);
    if (!value) return std::nullopt;
    // Only a missing or null value counts as absent; one of another type throws.
    return text(*value, key);
}

// Only plain integers count: fractions and exponent forms are rejected even when their
// value would fit, so that a window id is never rounded.
std::uint64_t windowID(const json& value, const std::string& key) {
    // The parser stores non-negative integers as unsigned, so ids above the signed 64-bit range
    // arrive here intact.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Values built in code rather than parsed may hold a non-negative signed integer.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    fail(key, "must be an integer from 0 to 18446744073709551615");
}

std::optional<std::int32_t> processID(const json& object, const std::string& key) {
    const json* value = lookup(object, key);
    if (!value) return std::nullopt;
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // Must be tested first, because is_number_integer() is also true for unsigned values. The
    // range is checked before narrowing: 4294967295 falls through to fail() instead of wrapping to
    // -1.
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(high)) return static_cast<std::int32_t>(number);
    } else if (value->is_number_integer()) {
        auto number = value->get<std::int64_t>();
        if (number >= low && number <= high) return static_cast<std::int32_t>(number);
    }
    fail(key, "must be an integer from -2147483648 to 2147483647");
}

}  // namespace

WindowDecodeError::WindowDecodeError(std::string key, const std::string& message)
    : std::runtime_error(message), key_(std::move(key)) {}

nlohmann::json windowToJson(const Window& window) {
    json object = {{"id", window.id()}, {"application", window.application()}, {"title", window.title()}};
    // Tests presence, not value, so a process id of 0 is still written.
    if (window.processID()) object["processID"] = *window.processID();
    if (window.applicationID()) object["applicationID"] = *window.applicationID();
    if (window.busName()) object["busName"] = *window.busName();
    if (window.objectPath()) object["objectPath"] = *window.objectPath();
    return object;
}

Window windowFromJson(const nlohmann::json& object) {
    if (!object.is_object()) throw WindowDecodeError("", "window: expected a JSON object");
    auto id = windowID(required(object, "id"), "id");
    auto application = text(required(object, "application"), "application");
    auto title = text(required(object, "title"), "title");
    auto process = processID(object, "processID");
    auto applicationID = optionalText(object, "applicationID");
    auto busName = optionalText(object, "busName");
    auto objectPath = optionalText(object, "objectPath");
    // fromFields() applies no title fallback and accepts the bus fields, so a window written by
    // windowToJson() reads back equal.
    return Window::fromFields(id, std::move(application), std::move(title), process, std::move(applicationID),
                              std::move(busName), std::move(objectPath));
}

}  // namespace velto
