// A scan as JSON: the rows, the events and the snapshot that carries them,
// in the key order the page reads, with empty row and event lists written
// as null. The records are written straight to text: the snapshot of a
// thousand rows is encoded on every change.
#pragma once

#include <string>

#include "core/json.h"
#include "core/types.h"

namespace kelvorn {

void writeJson(JsonWriter& w, const Listener& l);
void writeJson(JsonWriter& w, const Row& r);
void writeJson(JsonWriter& w, const Event& e);
// An event as a line of the history holds it: without "read", which only
// says whether this run's page has seen it.
void writeHistoryJson(JsonWriter& w, const Event& e);
void writeJson(JsonWriter& w, const Snapshot& s);
// Compact when indent < 0, else indented by that many spaces per level.
std::string encodeSnapshot(const Snapshot& s, int indent = -1);
// The compact document in two parts whose concatenation is
// encodeSnapshot(s): the rows and the events ({"rows":…,"events":…) and the
// scan state after them (,"lastScan":…}). A change of the scan state alone
// leaves the first part as it was.
std::string encodeSnapshotContent(const Snapshot& s);
std::string encodeSnapshotState(const Snapshot& s);

// The same records as values, for replies built around them.
Json toJson(const Listener& l);
Json toJson(const Row& r);
Json toJson(const Event& e);
Json toJson(const Snapshot& s);

}  // namespace kelvorn
