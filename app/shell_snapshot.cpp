#include "app/shell_snapshot.h"

#include <nlohmann/json.hpp>

#include "core/window_json.h"

namespace velto::Shell {
namespace {

// Absent values are left out, never written as null.
template <class T>
void put(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

}  // namespace

void to_json(nlohmann::json& json, const Row& row) {
    json = nlohmann::json{{"sequence", row.sequence}, {"window", row.window}, {"time", row.time}};
}

void to_json(nlohmann::json& json, const Snapshot& snapshot) {
    json = nlohmann::json::object();
    json["generation"] = snapshot.generation;
    put(json, "cursor", snapshot.cursor);
    json["rows"] = snapshot.rows;
    json["back"] = snapshot.back;
    json["forward"] = snapshot.forward;
    put(json, "activate", snapshot.activate);
    put(json, "departed", snapshot.departed);
    put(json, "previousWindow", snapshot.previousWindow);
    put(json, "destination", snapshot.destination);
    json["live"] = snapshot.live;
    json["retryAfter"] = Snapshot::retryAfter;
    json["holdDuration"] = Snapshot::holdDuration;
    json["tabInterval"] = Snapshot::tabInterval;
}

}  // namespace velto::Shell
