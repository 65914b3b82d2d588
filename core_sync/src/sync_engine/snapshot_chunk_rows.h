#pragma once

#include <cstdint>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/db_value.h"

namespace ombrel::sync {

// The rows of one chunk (or single object) as read by the format's cell rules; rows that are not
// objects are dropped, plain-family rows hold one value per family member.
struct SnapshotRows {
  std::vector<std::vector<db::DbValue>> collections;
  std::vector<std::vector<db::DbValue>> memberships;
  std::vector<std::vector<db::DbValue>> files;
  std::vector<Json> unknownOps;  // entries with a text `h`
  std::vector<std::vector<db::DbValue>> librarySettings;
  std::vector<std::vector<db::DbValue>> persons;
  std::vector<std::vector<db::DbValue>> faceAssignments;
  // Every element of every family array, objects or not.
  int64_t elementCount = 0;
};

// A chunk's `v` (-1 when it is missing or no number) and its rows.
struct SnapshotChunkRows {
  int64_t version = -1;
  SnapshotRows rows;
};

// Reads an opened chunk's JSON text straight into rows as it is scanned, with no document of the whole
// chunk: the same rows, version and errors as parsing it whole and decoding that, at a fraction of the
// allocations. The rows of an earlier chunk given in `reuse` are written over, their room kept, so a load
// that hands each chunk's rows back allocates little per row. Throws storage::FormatError ("snapshot", the
// JSON limits).
SnapshotChunkRows readSnapshotChunkRows(ByteView bytes, SnapshotRows reuse = {});

}  // namespace ombrel::sync
