#include "app/shell_snapshot.h"

#include "app/shell_json_writer.h"

namespace velto::Shell {
namespace {

template <class T>
void put(JsonWriter& json, std::string_view key, const std::optional<T>& value) {
    if (!value) return;
    json.key(key);
    json.value(*value);
}

void write(JsonWriter& json, const Row& row) {
    json.beginObject();
    json.key("sequence");
    json.value(row.sequence);
    json.key("time");
    json.value(row.time);
    json.key("window");
    json.value(row.window);
    json.endObject();
}

}  // namespace

void write(JsonWriter& json, const Snapshot& snapshot) {
    json.beginObject();
    put(json, "activate", snapshot.activate);
    json.key("back");
    json.value(snapshot.back);
    put(json, "cursor", snapshot.cursor);
    put(json, "departed", snapshot.departed);
    put(json, "destination", snapshot.destination);
    json.key("forward");
    json.value(snapshot.forward);
    json.key("generation");
    json.value(snapshot.generation);
    json.key("holdDuration");
    json.value(Snapshot::holdDuration);
    json.key("live");
    json.beginArray();
    for (int64_t sequence : snapshot.live) json.value(sequence);
    json.endArray();
    put(json, "previousWindow", snapshot.previousWindow);
    json.key("retryAfter");
    json.value(Snapshot::retryAfter);
    json.key("rows");
    json.beginArray();
    for (const Row& row : snapshot.rows) write(json, row);
    json.endArray();
    json.key("tabInterval");
    json.value(Snapshot::tabInterval);
    json.endObject();
}

}  // namespace velto::Shell
