/*
 * Turns the object keys listed under the snapshot prefix into groups of snapshots that share a
 * stamp. One pass over the listing parses the keys it can and tallies the rest by snapshot id;
 * only then is the tally attached to the refs, because a snapshot's other objects may be listed
 * after its manifest. Two further helpers work on plain values: one filters groups by writing
 * device, the other intersects cursor maps. No state is kept between calls.
 */
#include "core_sync/src/oplog/snapshot_refs.h"

#include <algorithm>
#include <unordered_map>

#include "core_base/src/utf16.h"
#include "core_sync/src/oplog/listing.h"

namespace ombrel::sync {
namespace {

constexpr std::string_view kPrefix = "snapshots/";

}  // namespace

std::optional<std::string> snapshotIdOf(std::string_view key) {
  if (key.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = key.substr(kPrefix.size());
  // Without a further slash, find gives npos and substr takes the whole rest. The bare prefix
  // therefore yields an empty id, not nullopt.
  return std::string(rest.substr(0, rest.find('/')));
}

std::optional<SnapshotRef> SnapshotRef::parse(std::string_view key) {
  auto id = snapshotIdOf(key);
  if (!id) return std::nullopt;
  // For "snapshots/S~D/manifest" the id is "S~D" and the rest "/manifest"; for "snapshots/S~D" the
  // rest is empty. Any other tail is refused, which makes listSnapshots count that key as a
  // sibling.
  std::string_view rest = key.substr(kPrefix.size() + id->size());
  if (!rest.empty() && rest != "/manifest") return std::nullopt;
  auto tilde = id->find('~');
  std::string stampText = tilde == std::string::npos ? *id : id->substr(0, tilde);
  auto stamp = Hlc::tryParse(stampText);
  if (!stamp) return std::nullopt;
  std::optional<std::string> device;
  if (tilde != std::string::npos) {
    device = id->substr(tilde + 1);
    if (device->empty()) return std::nullopt;
  }
  return SnapshotRef{std::string(key), *stamp, device, rest == "/manifest", 0};
}

std::vector<SnapshotGroup> listSnapshots(storage::ObjectStore& store) {
  std::vector<SnapshotRef> refs;
  std::unordered_map<std::string, int64_t> siblings;
  for (const auto& object : listAllObjects(store, std::string(kPrefix))) {
    if (auto ref = SnapshotRef::parse(object.key))
      refs.push_back(std::move(*ref));
    else if (auto id = snapshotIdOf(object.key))
      ++siblings[*id];
  }
  std::vector<SnapshotGroup> groups;
  std::unordered_map<std::string, size_t> groupOf;
  for (auto& ref : refs) {
    auto count = siblings.find(*snapshotIdOf(ref.key));
    ref.siblingCount = count == siblings.end() ? 0 : count->second;
    std::string stamp = ref.hlc.toString();
    // The size is taken before the group is appended, so it is the index the new group will get.
    auto [it, added] = groupOf.try_emplace(stamp, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(std::move(ref));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const SnapshotGroup& a, const SnapshotGroup& b) {
    // front() needs a non-empty group; each one was created together with its first ref.
    return a.front().hlc > b.front().hlc;
  });
  for (auto& group : groups)
    std::stable_sort(group.begin(), group.end(), [](const SnapshotRef& a, const SnapshotRef& b) {
      return compareUtf16(a.key, b.key) < 0;
    });
  return groups;
}

std::vector<SnapshotGroup> withoutRefused(const std::vector<SnapshotGroup>& groups,
                                          const std::set<std::string>& refused) {
  if (refused.empty()) return groups;
  std::vector<SnapshotGroup> kept;
  for (const auto& group : groups) {
    SnapshotGroup left;
    for (const auto& ref : group)
      if (!ref.deviceId || !refused.count(*ref.deviceId)) left.push_back(ref);
    if (!left.empty()) kept.push_back(std::move(left));
  }
  return kept;
}

CursorMap cursorFloor(const std::vector<CursorMap>& maps) {
  if (maps.empty()) return {};
  CursorMap floor = maps.front();
  for (size_t i = 1; i < maps.size(); ++i) {
    // Folds in one map at a time: {a:5, b:3} with {b:2, c:9} leaves {b:2}. The order is that of
    // the first map, and one empty map empties the result.
    std::unordered_map<std::string, int64_t> other(maps[i].begin(), maps[i].end());
    CursorMap next;
    for (const auto& [device, seq] : floor) {
      auto it = other.find(device);
      if (it != other.end()) next.emplace_back(device, std::min(seq, it->second));
    }
    floor = std::move(next);
  }
  return floor;
}

}  // namespace ombrel::sync
