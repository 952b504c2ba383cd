/*
 * Writes a reply into the caller's JSON writer as one object, with the live sequences and the menu
 * rows as nested arrays.
 */
#include "app/shell_snapshot.h"

#include "app/shell_json_writer.h"

namespace velto::Shell {
namespace {

void write(JsonWriter& json, const Row& row) {
    json.beginObject();
    json.member("sequence", row.sequence);
    json.member("time", row.time);
    json.member("window", row.window);
    json.endObject();
}

}  // namespace

void write(JsonWriter& json, const Snapshot& snapshot) {
    json.beginObject();
    // Optional fields such as this one are handed over untested; leaving out an empty one is up to
    // the writer's member.
    json.member("activate", snapshot.activate);
    json.member("back", snapshot.back);
    json.member("cursor", snapshot.cursor);
    json.member("departed", snapshot.departed);
    json.member("destination", snapshot.destination);
    json.member("forward", snapshot.forward);
    json.member("generation", snapshot.generation);
    json.member("holdDuration", Snapshot::holdDuration);
    // The arrays are built by hand, element by element, so an empty list still gives its key and
    // an empty array.
    json.key("live");
    json.beginArray();
    for (int64_t sequence : snapshot.live) json.value(sequence);
    json.endArray();
    json.member("previousWindow", snapshot.previousWindow);
    json.member("retryAfter", Snapshot::retryAfter);
    json.key("rows");
    json.beginArray();
    for (const Row& row : snapshot.rows) write(json, row);
    json.endArray();
    json.member("tabInterval", Snapshot::tabInterval);
    json.endObject();
}

}  // namespace velto::Shell
