#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/oplog/hlc.h"

namespace ombrel::sync {

// The id of a snapshot key: the text after "snapshots/" up to the next "/".
std::optional<std::string> snapshotIdOf(std::string_view key);

// One snapshot found in a listing: a manifest of a chunked snapshot or an older single object.
struct SnapshotRef {
  std::string key;
  Hlc hlc;
  std::optional<std::string> deviceId;
  bool isManifest = false;
  int64_t siblingCount = 0;

  static std::optional<SnapshotRef> parse(std::string_view key);
  bool operator==(const SnapshotRef&) const = default;
};

using SnapshotGroup = std::vector<SnapshotRef>;

// Snapshots grouped by stamp, newest group first, each group ordered by key.
std::vector<SnapshotGroup> listSnapshots(storage::ObjectStore& store);
// The groups without the snapshots written by refused devices; groups left empty are dropped.
std::vector<SnapshotGroup> withoutRefused(const std::vector<SnapshotGroup>& groups,
                                          const std::set<std::string>& refused);

// A cursor map in its first-seen key order (device id, batch sequence).
using CursorMap = std::vector<std::pair<std::string, int64_t>>;
// The devices present in every map, each with its smallest sequence.
CursorMap cursorFloor(const std::vector<CursorMap>& maps);

}  // namespace ombrel::sync
