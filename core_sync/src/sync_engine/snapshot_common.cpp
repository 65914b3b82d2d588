/*
 * Holds the rules that the snapshot steps share: object keys, the tables that tie JSON member
 * names to index columns, and the conversions between JSON values and database cells. A row read
 * through a family table has one value per member, in the table's order, and the code that applies
 * rows relies on those positions. The kv helpers that take a DbContext open no transaction, so
 * their writes join whatever the caller has open. The rest weighs stamps against the store's time
 * and decides from a manifest and a listing whether a snapshot is complete. Apart from the family
 * tables, built once on first use, no state is kept here.
 */
#include "core_sync/src/sync_engine/snapshot_common.h"

#include <algorithm>
#include <set>
#include <type_traits>

#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/oplog/op_batch.h"

namespace ombrel::sync {

using db::DbValue;

std::string snapshotManifestKey(const Hlc& stamp, const std::string& deviceId) {
  return std::string(kSnapshotPrefix) + stamp.toString() + "~" + deviceId + "/manifest";
}

std::string snapshotChunkKey(const std::string& manifestKey, int64_t chunk) {
  constexpr std::string_view kManifest = "manifest";
  std::string key = manifestKey;
  // Only the word is cut and the slash before it stays: "snapshots/x~d/manifest" with chunk 3
  // gives "snapshots/x~d/3". A key that does not end in the word gets the number appended as it
  // is.
  if (key.size() >= kManifest.size() &&
      key.compare(key.size() - kManifest.size(), kManifest.size(), kManifest) == 0)
    key.resize(key.size() - kManifest.size());
  return key + std::to_string(chunk);
}

namespace {

using C = SnapshotCell;

}  // namespace

// The id has to stay the first member: insertPlainRows takes a row's first value as its id when it
// decides whether a bare row gives way.
const SnapshotFamily& collectionsFamily() {
  static const SnapshotFamily family{"collections",
                                     "collections",
                                     {{"id", "id", C::text},
                                      {"kind", "kind", C::text},
                                      {"keyWrappedJson", "key_wrapped_json", C::text},
                                      {"nameSealed", "name_sealed", C::text},
                                      {"nameHlc", "name_hlc", C::text},
                                      {"sourceDeviceId", "source_device_id", C::textOrNull},
                                      {"createdHlc", "created_hlc", C::text},
                                      {"deletedHlc", "deleted_hlc", C::textOrNull},
                                      {"parentId", "parent_id", C::textOrNull},
                                      {"parentHlc", "parent_hlc", C::text},
                                      {"coverFileId", "cover_file_id", C::textOrNull},
                                      {"coverHlc", "cover_hlc", C::text}},
                                     {"id"}};
  return family;
}

// A membership has no id of its own, so the pair of file and collection is its key. A removed one
// is still carried as a row, with its flag set, and not left out.
const SnapshotFamily& membershipsFamily() {
  static const SnapshotFamily family{"memberships",
                                     "file_collections",
                                     {{"fileId", "file_id", C::text},
                                      {"collectionId", "collection_id", C::text},
                                      {"fileKeyWrappedJson", "file_key_wrapped_json", C::textOrNull},
                                      {"hlc", "hlc", C::text},
                                      {"removed", "removed", C::flag}},
                                     {"file_id", "collection_id"}};
  return family;
}

// The id stays first for the same reason as in collections. The reader finds the columns for
// placement counts by name, so renaming id, created_hlc, deleted_hlc or original_bytes here makes
// its lookup throw std::logic_error.
const SnapshotFamily& filesFamily() {
  static const SnapshotFamily family{"files",
                                     "files",
                                     {{"id", "id", C::text},
                                      {"createdHlc", "created_hlc", C::text},
                                      {"metaSealed", "meta_sealed", C::text},
                                      {"metaHlc", "meta_hlc", C::text},
                                      {"primaryCollectionId", "primary_collection_id", C::textOrNull},
                                      {"originalBytes", "original_bytes", C::integer},
                                      {"thumbSBytes", "thumb_s_bytes", C::integer},
                                      {"thumbLBytes", "thumb_l_bytes", C::integer},
                                      {"fileEncVersion", "file_enc_version", C::integer},
                                      {"blobEncVersion", "blob_enc_version", C::integer},
                                      {"favorite", "favorite", C::flag},
                                      {"favoriteHlc", "favorite_hlc", C::text},
                                      {"archived", "archived", C::flag},
                                      {"archivedHlc", "archived_hlc", C::text},
                                      {"hidden", "hidden", C::flag},
                                      {"hiddenHlc", "hidden_hlc", C::text},
                                      {"trashedMs", "trashed_ms", C::integerOrNull},
                                      {"trashHlc", "trash_hlc", C::text},
                                      {"deletedHlc", "deleted_hlc", C::textOrNull}},
                                     {"id"}};
  return family;
}

// applySnapshotRows reads these rows by position (key, value, hlc), so a change of order here must
// be made there too.
const SnapshotFamily& librarySettingsFamily() {
  static const SnapshotFamily family{
      "librarySettings",
      "library_settings",
      {{"key", "key", C::text}, {"value", "value", C::text}, {"hlc", "hlc", C::text}},
      {"key"}};
  return family;
}

// Read by position 0 to 8 in applySnapshotRows, which takes value 3 with std::get<int64_t>. That
// holds because a flag cell yields an integer whatever the JSON held; another cell kind there
// could make it throw.
const SnapshotFamily& personsFamily() {
  static const SnapshotFamily family{"persons",
                                     "persons",
                                     {{"id", "id", C::text},
                                      {"nameSealed", "name_sealed", C::text},
                                      {"nameHlc", "name_hlc", C::text},
                                      {"hidden", "hidden", C::flag},
                                      {"hiddenHlc", "hidden_hlc", C::text},
                                      {"mergedInto", "merged_into", C::textOrNull},
                                      {"mergedHlc", "merged_hlc", C::text},
                                      {"coverFaceId", "cover_face_id", C::textOrNull},
                                      {"coverHlc", "cover_hlc", C::text}},
                                     {"id"}};
  return family;
}

// Also read by position. The person may be null, and that null is passed on to the replicator as
// an absent person, not as an empty id.
const SnapshotFamily& faceAssignmentsFamily() {
  static const SnapshotFamily family{
      "faceAssignments",
      "face_assignments",
      {{"faceId", "face_id", C::text}, {"personId", "person_id", C::textOrNull}, {"hlc", "hlc", C::text}},
      {"face_id"}};
  return family;
}

namespace {

// The cell rules over a member's value, or none when it is missing; a text value is moved out when the
// value may be taken.
template <class J>
db::DbValue cellOfValue(J* value, SnapshotCell cell) {
  // A const value can only be copied from; a mutable one gives up its string, which spares an
  // allocation for long sealed texts. The caller must not read that value's text afterwards.
  auto text = [&] {
    if constexpr (std::is_const_v<J>)
      return DbValue(value->template get_ref<const std::string&>());
    else
      return DbValue(std::move(value->template get_ref<std::string&>()));
  };
  switch (cell) {
    case C::text:
      // A missing or mistyped text becomes an empty string, while textOrNull below becomes NULL,
      // so a required column never receives NULL from a malformed row.
      return value && value->is_string() ? text() : DbValue(std::string());
    case C::textOrNull:
      return value && value->is_string() ? text() : DbValue();
    case C::integer:
      return DbValue(value ? db::intOrNull(*value).value_or(0) : int64_t{0});
    case C::integerOrNull: {
      auto number = value ? db::intOrNull(*value) : std::nullopt;
      return number ? DbValue(*number) : DbValue();
    }
    case C::flag:
      // Only the JSON literal true gives 1. A number 1 or a text "true" gives 0, as a missing
      // member does.
      return DbValue(int64_t{value && value->is_boolean() && value->template get<bool>() ? 1 : 0});
  }
  return DbValue();
}

}  // namespace

db::DbValue cellFromJson(const Json& row, const SnapshotMember& member) {
  auto it = row.find(member.json);
  return cellOfValue(it == row.end() ? nullptr : &*it, member.cell);
}

db::DbValue takeCell(Json* value, SnapshotCell cell) {
  return cellOfValue(value, cell);
}

// Works in the other direction and never fails: a cell holding another type than its rule expects
// is written as the rule's default, either an empty text, 0, false or null. For a flag, any
// integer but 0 becomes true.
Json cellToJson(const db::DbValue& value, SnapshotCell cell) {
  switch (cell) {
    case C::text:
      if (auto* text = std::get_if<std::string>(&value)) return *text;
      return std::string();
    case C::textOrNull:
      if (auto* text = std::get_if<std::string>(&value)) return *text;
      return nullptr;
    case C::integer:
      if (auto* number = std::get_if<int64_t>(&value)) return *number;
      return 0;
    case C::integerOrNull:
      if (auto* number = std::get_if<int64_t>(&value)) return *number;
      return nullptr;
    case C::flag:
      if (auto* number = std::get_if<int64_t>(&value)) return *number != 0;
      return false;
  }
  return nullptr;
}

std::optional<std::string> kvIn(db::DbContext& context, const std::string& key) {
  auto rows = context.select("SELECT value FROM kv WHERE key = ?", {DbValue(key)});
  if (rows.empty()) return std::nullopt;
  // A value stored as something other than text reads as if the key were absent.
  if (auto* text = std::get_if<std::string>(&rows.front().at(0))) return *text;
  return std::nullopt;
}

int64_t kvIntIn(db::DbContext& context, const std::string& key, int64_t fallback) {
  auto text = kvIn(context, key);
  if (!text) return fallback;
  // Text that is no decimal integer also gives the fallback, so callers cannot tell a damaged
  // counter from a missing one.
  return db::parseDecimalInt(*text).value_or(fallback);
}

void putKvIn(db::DbContext& context, const std::string& key, const std::string& value) {
  context.execute(
      "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {DbValue(key), DbValue(value)});
}

void deleteKvIn(db::DbContext& context, const std::string& key) {
  context.execute("DELETE FROM kv WHERE key = ?", {DbValue(key)});
}

void raiseKvIn(db::DbContext& context, const std::string& key, const std::string& value) {
  auto current = kvIn(context, key);
  // The comparison is by characters, not by number: "9" counts as greater than "10". It therefore
  // suits values whose text order is their real order, such as the stamps finishSnapshotLoad
  // passes, and not plain counters. Equal text writes nothing.
  if (!current || value > *current) putKvIn(context, key, value);
}

bool isSnapshotBroken(db::LibraryDb& db, const std::string& key) {
  return db::getKv(db, kBrokenSnapshotPrefix + key).has_value();
}

int64_t serverNowMs(storage::ObjectStore& store, int64_t deviceNowMs) {
  std::optional<int64_t> offset;
  // Not every store keeps a clock, and one that does may have no offset yet. In both cases, and
  // when the offset lies beyond the limit either way, the device's time is used unchanged.
  if (auto* clock = dynamic_cast<storage::ServerClock*>(&store)) offset = clock->offsetMs();
  if (!offset || *offset > kMaxServerOffsetMs || *offset < -kMaxServerOffsetMs) return deviceNowMs;
  return deviceNowMs + *offset;
}

bool isFutureStamp(const Hlc& stamp, int64_t serverNow) {
  // A stamp exactly at the slack is not yet in the future; it has to be beyond it.
  return stamp.wallMs() > serverNow && stamp.wallMs() - serverNow > kSnapshotFutureSlackMs;
}

std::vector<SnapshotGroup> futureGroupsLast(std::vector<SnapshotGroup> groups, int64_t serverNow) {
  // The first snapshot's stamp speaks for its whole group. The partition must be stable because
  // newestSnapshotHead tries the groups in this order and takes the first usable one. Empty groups
  // are checked before front() and stay with the sound ones.
  std::stable_partition(groups.begin(), groups.end(), [&](const SnapshotGroup& group) {
    return group.empty() || !isFutureStamp(group.front().hlc, serverNow);
  });
  return groups;
}

CursorMap manifestCursors(const Json& manifest) {
  auto cursors = cursorsFromJson(manifest);
  return CursorMap(cursors.begin(), cursors.end());
}

std::optional<int64_t> manifestChunkCount(const Json& manifest) {
  auto it = manifest.find("chunks");
  if (it == manifest.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned JSON number also counts as an integer, so it is checked against the int64_t range
  // first; a cast of a larger one would turn negative. A float such as 3.0 has already been turned
  // away above.
  if (it->is_number_unsigned()) {
    auto value = it->get<uint64_t>();
    if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  auto value = it->get<int64_t>();
  if (value < 0) return std::nullopt;
  return value;
}

SnapshotCursors readSnapshotCursors(ByteView opened) {
  Json map = parseBucketJson(opened);
  if (!map.is_object()) throw storage::FormatError("snapshot");
  SnapshotCursors read;
  read.cursors = manifestCursors(map);
  // Left empty when the count is missing or invalid, and that is no error here; the caller has to
  // decide whether it needs one.
  read.chunks = manifestChunkCount(map);
  return read;
}

bool snapshotChunksListed(storage::ObjectStore& store, const std::string& manifestKey, int64_t chunks) {
  if (chunks == 0) return true;
  std::string folder = manifestKey.substr(0, manifestKey.rfind('/') + 1);
  std::set<int64_t> present;
  for (const auto& object : listAllObjects(store, folder)) {
    std::string_view name = std::string_view(object.key).substr(folder.size());
    // At most 18 digits keeps std::stoll below from overflowing. Refusing leading zeros leaves
    // each number a single spelling, so "01" cannot stand in for chunk 1, while "0" itself passes.
    if (name.empty() || name.size() > 18 || (name.size() > 1 && name[0] == '0')) continue;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (object.size < static_cast<int64_t>(crypto::kSealedBlobMinLength)) continue;
    int64_t number = std::stoll(std::string(name));
    if (number < chunks) present.insert(number);
  }
  // The set holds distinct numbers from 0 to chunks - 1, so an equal size means none is missing.
  // With 3 chunks and the names 0, 1 and 7, the 7 is left out and 2 != 3 answers false.
  return static_cast<int64_t>(present.size()) == chunks;
}

}  // namespace ombrel::sync
