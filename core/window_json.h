#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/window.h"

namespace velto {

// A JSON object that is not a valid window; key() names the offending key (empty when the
// value was not an object at all).
class WindowDecodeError : public std::runtime_error {
public:
    WindowDecodeError(std::string key, const std::string& message);
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

// The object keyed by the field names; absent optional fields are left out, never null.
nlohmann::json windowToJson(const Window& window);

// Reads every field as sent (an empty title stays empty). Unknown keys are ignored and
// null counts as absent for the optional ones. Throws WindowDecodeError when a required
// key is missing or null, a value has the wrong type or a number does not fit its field.
Window windowFromJson(const nlohmann::json& json);

}  // namespace velto

// Lets `json.get<velto::Window>()` and `json = window` work although Window has no
// default constructor.
namespace nlohmann {
template <>
struct adl_serializer<velto::Window> {
    static velto::Window from_json(const nlohmann::json& json) { return velto::windowFromJson(json); }
    static void to_json(nlohmann::json& json, const velto::Window& window) { json = velto::windowToJson(window); }
};
}  // namespace nlohmann
