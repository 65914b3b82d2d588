/*
 * Opens the sealed metadata of files and the sealed names of collections held in the local
 * database, and writes the readable values back to their rows. A file opens through a chain: the
 * master key unwraps the collection key, that unwraps the file key, and the file key opens the
 * blob. openPending walks the pending files page by page in id order, one transaction a page, and
 * then takes the collection names. Whatever does not open leaves its row untouched, so the pending
 * queries find it again on a later run.
 */
#include "core_sync/src/replicator/sealed_metadata.h"

#include <algorithm>
#include <map>
#include <set>

#include "core_base/src/base64.h"
#include "core_base/src/json_depth.h"
#include "core_base/src/meta_numbers.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/key_scratch.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/replicator/index_rows.h"
#include "core_sync/src/replicator/replicator.h"

namespace ombrel::sync {
namespace {

using db::DbValue;

constexpr int kMaxMetaDepth = 100;
// Also the sign of a full page: openMetaPage hands back a cursor only when exactly this many rows
// came. It bounds the number of file ids bound into the one membership query as well.
constexpr size_t kMetaPageSize = 200;

// The pointer leads into `object`, so it holds only while that object lives and is not changed.
const Json* member(const Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

DbValue jsonTextOrNull(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value && value->is_string()) return DbValue(value->get<std::string>());
  return DbValue{};
}

DbValue integerOrNull(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) return DbValue{};
  auto number = metaInteger(*value);
  return number ? DbValue(*number) : DbValue{};
}

bool isUtf8(const Bytes& bytes) {
  return isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

bool nestsTooDeep(std::string_view text) {
  return jsonNestsDeeperThan(text, kMaxMetaDepth);
}

std::optional<Json> decodeJsonMap(std::string_view text) {
  // The depth is measured on the raw text first, so parseJson is not run on input nested beyond
  // the limit.
  if (nestsTooDeep(text)) return std::nullopt;
  auto parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

db::ColumnMap metaColumns(const Json& meta, const std::string& jsonText) {
  db::ColumnMap columns;
  columns.emplace_back("meta_json", DbValue(jsonText));
  columns.emplace_back("capture_ms", integerOrNull(meta, "captureMs"));
  columns.emplace_back("tz_offset_min", integerOrNull(meta, "tzOffsetMin"));
  columns.emplace_back("content_hash", jsonTextOrNull(meta, "contentHash"));
  columns.emplace_back("mime", jsonTextOrNull(meta, "mime"));
  columns.emplace_back("kind", jsonTextOrNull(meta, "kind"));
  columns.emplace_back("width", integerOrNull(meta, "width"));
  columns.emplace_back("height", integerOrNull(meta, "height"));
  columns.emplace_back("duration_ms", integerOrNull(meta, "durationMs"));
  columns.emplace_back("size_bytes", integerOrNull(meta, "sizeBytes"));
  columns.emplace_back("file_name", jsonTextOrNull(meta, "fileName"));

  // The role is kept only beside a pair id. With pairRole present but livePairId missing or not a
  // string, both columns are written as null.
  DbValue pairId;
  DbValue pairRole;
  if (const Json* ext = member(meta, "ext"); ext && ext->is_object()) {
    pairId = jsonTextOrNull(*ext, "livePairId");
    if (!db::isNull(pairId)) pairRole = jsonTextOrNull(*ext, "pairRole");
  }
  columns.emplace_back("pair_id", pairId);
  columns.emplace_back("pair_role", pairRole);

  // Both coordinates are written or neither. A lat without a numeric lon, or a pair that
  // isPlausibleLatLon refuses, leaves both columns null.
  DbValue lat;
  DbValue lon;
  const Json* latValue = member(meta, "lat");
  const Json* lonValue = member(meta, "lon");
  if (latValue && lonValue && latValue->is_number() && lonValue->is_number()) {
    double la = latValue->get<double>();
    double lo = lonValue->get<double>();
    if (db::isPlausibleLatLon(la, lo)) {
      lat = DbValue(la);
      lon = DbValue(lo);
    }
  }
  columns.emplace_back("lat", lat);
  columns.emplace_back("lon", lon);
  columns.emplace_back("capture_source", jsonTextOrNull(meta, "captureSource"));
  const Json* turns = member(meta, "quarterTurns");
  // Unlike the other columns, a missing value here becomes 0 and not null.
  columns.emplace_back("quarter_turns", DbValue(turns ? metaQuarterTurns(*turns) : int64_t{0}));

  DbValue edit;
  if (const Json* value = member(meta, "edit"); value && value->is_object()) {
    try {
      edit = DbValue(compactJson(*value));
    } catch (const Json::exception&) {
      // Text that cannot be encoded again (invalid UTF-8 kept by the parser) leaves no edit.
    }
  }
  columns.emplace_back("edit_json", edit);
  return columns;
}

// The wrapped text matters only on the first call for an id; later calls get the stored answer,
// whatever text they pass, until forgetCollections. The returned pointer leads into the stored
// entry and ends with it.
const crypto::GuardedKey* MetaKeys::collectionKey(const std::string& collectionId,
                                                  std::string_view keyWrappedJson) {
  auto found = collections_.find(collectionId);
  if (found == collections_.end()) {
    auto entry = std::make_unique<Unwrapped>();
    if (!keyWrappedJson.empty())
      if (auto wrapped = decodeJsonMap(keyWrappedJson)) try {
          entry->key = crypto_.unwrapWithMasterKey(*wrapped);
          // The key is already set when the read scope is opened. If that throws, the handler
          // resets the key, so callers get null and not a key without its read scope.
          entry->readable.emplace(*entry->key);
        } catch (const std::exception&) {
          // An album key that does not open: its files stay sealed for a later attempt.
          entry->key.reset();
        }
    // A failed unwrap is stored too, so a page with 50 files of one unreadable collection tries
    // its key once and not 50 times.
    found = collections_.emplace(collectionId, std::move(entry)).first;
  }
  return found->second->key ? &*found->second->key : nullptr;
}

// Two kinds of absence: nullopt means the key was not looked up yet, while a null pointer inside
// the optional means it was looked up and did not open.
std::optional<const crypto::GuardedKey*> MetaKeys::known(const std::string& collectionId) const {
  auto found = collections_.find(collectionId);
  if (found == collections_.end()) return std::nullopt;
  return found->second->key ? &*found->second->key : nullptr;
}

std::optional<db::ColumnMap> MetaKeys::open(const std::string& fileId, ByteView sealed,
                                            const Json& fileKeyWrapped,
                                            const crypto::GuardedKey& collectionKey) {
  Bytes plain;
  try {
    // Made inside the try, so scratch memory that cannot be had also ends as a file that stays
    // sealed.
    if (!scratch_) scratch_.emplace();
    // The file key is handed to the callback only, and the blob is opened there. The context is
    // built from the file id: for the id a1 it is files/a1/meta.
    plain = scratch_->withUnwrapped(
        crypto::Wrapped::fromJson(fileKeyWrapped), collectionKey,
        [&](ByteView fileKey) { return crypto::openBlob(sealed, fileKey, "files/" + fileId + "/meta"); });
  } catch (const std::exception&) {
    // A key that does not unwrap, a blob that does not open, a malformed wrapped key: stays sealed.
    return std::nullopt;
  }
  // The decrypted text goes into meta_json unchanged, so bytes that are not UTF-8 are refused
  // before anything is built from them.
  if (!isUtf8(plain)) return std::nullopt;
  std::string text(plain.begin(), plain.end());
  auto map = decodeJsonMap(text);
  if (!map) return std::nullopt;
  return metaColumns(*map, text);
}

// Tries the memberships in the order given and returns the first success; a membership without a
// usable key or collection row only passes the turn to the next. It reads nothing from the
// database, so the caller must load every collection it wants tried.
std::optional<db::ColumnMap> IndexReplicator::pendingMetaColumns(
    const db::FileRow& file, const std::vector<db::FileCollectionRow>& memberships,
    const std::map<std::string, db::CollectionRow>& collections, MetaKeys& keys) {
  auto sealed = base64Decode(file.metaSealed());
  if (!sealed) return std::nullopt;
  for (const auto& membership : memberships) {
    if (!membership.fileKeyWrappedJson()) continue;
    auto fileKey = decodeJsonMap(*membership.fileKeyWrappedJson());
    if (!fileKey) continue;
    auto collection = collections.find(membership.collectionId());
    if (collection == collections.end()) continue;
    const crypto::GuardedKey* collectionKey =
        keys.collectionKey(membership.collectionId(), collection->second.keyWrappedJson());
    if (!collectionKey) continue;
    if (auto columns = keys.open(file.id(), *sealed, *fileKey, *collectionKey)) return columns;
  }
  return std::nullopt;
}

// False covers both a file with nothing to open and one that would not open. meta_json is not
// looked at, so a file opened before is opened and written again.
bool IndexReplicator::openMeta(db::DbContext& context, const std::string& fileId) {
  auto file = rows::fileById(context, db_, fileId);
  if (!file || file->deletedHlc() || file->metaSealed().empty()) return false;
  std::map<std::string, db::CollectionRow> collections;
  auto memberships = rows::keyedMemberships(context, db_, *file);
  for (const auto& membership : memberships)
    if (auto collection = rows::collectionById(context, db_, membership.collectionId()))
      collections.emplace(membership.collectionId(), *collection);
  MetaKeys keys(crypto_);
  auto columns = pendingMetaColumns(*file, memberships, collections, keys);
  if (!columns) return false;
  rows::updateFile(context, fileId, *columns);
  return true;
}

MetaPage IndexReplicator::openMetaPage(db::DbContext& context, const std::optional<std::string>& after) {
  std::string sql =
      "SELECT * FROM \"files\" WHERE \"meta_json\" IS NULL AND \"meta_sealed\" <> '' AND \"deleted_hlc\" IS "
      "NULL";
  std::vector<DbValue> args;
  // Files that could not be opened still match the query, so the walk must step past them by id.
  // Without this, a page of 200 unreadable files would come back forever.
  if (after) {
    sql += " AND \"id\" > ?";
    args.emplace_back(*after);
  }
  sql += " ORDER BY \"id\" ASC LIMIT " + std::to_string(kMetaPageSize);
  std::vector<db::FileRow> files;
  for (auto& row : context.select(sql, args))
    files.push_back(db_.files().map(std::move(row)));
  if (files.empty()) return {};

  std::map<std::string, std::vector<db::FileCollectionRow>> memberships;
  std::set<std::string> collectionIds;
  {
    std::vector<DbValue> ids;
    for (const auto& file : files)
      ids.emplace_back(file.id());
    for (auto& row :
         context.select("SELECT * FROM \"file_collections\" WHERE \"file_key_wrapped_json\" IS NOT "
                        "NULL AND \"file_id\" IN (" +
                            db::placeholders(ids.size()) + ")",
                        ids)) {
      auto membership = db_.fileCollections().map(std::move(row));
      collectionIds.insert(membership.collectionId());
      memberships[membership.fileId()].push_back(std::move(membership));
    }
  }
  // Loaded without regard to deletion, so the key of a deleted collection can still open its
  // files.
  std::map<std::string, db::CollectionRow> collections;
  if (!collectionIds.empty()) {
    std::vector<std::string> idList(collectionIds.begin(), collectionIds.end());
    // The files of one page may lie in far more collections than there are files, so the ids are
    // split over several queries.
    for (const auto& chunk : db::chunksOf(idList)) {
      std::vector<DbValue> ids(chunk.begin(), chunk.end());
      for (auto& row : context.select(
               "SELECT * FROM \"collections\" WHERE \"id\" IN (" + db::placeholders(ids.size()) + ")", ids)) {
        auto collection = db_.collections().map(std::move(row));
        collections.emplace(collection.id(), std::move(collection));
      }
    }
  }

  MetaPage page;
  MetaKeys keys(crypto_);
  for (const auto& file : files) {
    auto& own = memberships[file.id()];
    // Puts the primary collection first, as its key is tried first, and keeps the order of the
    // rest: rows B, A, C with primary C become C, B, A.
    std::stable_partition(own.begin(), own.end(), [&](const db::FileCollectionRow& row) {
      return file.primaryCollectionId() && row.collectionId() == *file.primaryCollectionId();
    });
    if (auto columns = pendingMetaColumns(file, own, collections, keys)) {
      rows::updateFile(context, file.id(), *columns);
      ++page.opened;
    }
  }
  // A short page is the last one. With exactly 200 files pending, the cursor is set and one more,
  // empty page is read before the walk ends.
  if (files.size() == kMetaPageSize) page.last = files.back().id();
  return page;
}

bool IndexReplicator::openCollectionName(db::DbContext& context, const std::string& collectionId) {
  auto collection = rows::collectionById(context, db_, collectionId);
  if (!collection || collection->deletedHlc() || collection->nameSealed().empty() ||
      collection->keyWrappedJson().empty())
    return false;
  auto key = decodeJsonMap(collection->keyWrappedJson());
  if (!key) return false;
  auto sealed = base64Decode(collection->nameSealed());
  if (!sealed) return false;
  Bytes plain;
  try {
    plain = crypto_.openUnderCollectionKey(*sealed, "collections/" + collectionId + "/name", *key);
  } catch (const std::exception&) {
    return false;
  }
  // The name is plain text, not JSON, so UTF-8 is the only check on its content.
  if (!isUtf8(plain)) return false;
  rows::updateCollection(context, collectionId, {{"name", DbValue(std::string(plain.begin(), plain.end()))}});
  return true;
}

// The result adds up retried operations, opened files and opened names, but onOpened hears only
// the running count of files. It is called after the transaction of a page has ended: 450 files
// that all open report 200, 400 and 450.
int64_t IndexReplicator::openPending(const std::function<void(int64_t)>& onOpened) {
  int64_t total = retryUnknownOps();
  std::optional<std::string> after;
  int64_t opened = 0;
  while (true) {
    MetaPage page = db_.call([&](db::DbContext& context) {
      return context.transaction([&] { return openMetaPage(context, after); });
    });
    opened += page.opened;
    if (page.opened > 0 && onOpened) onOpened(opened);
    if (!page.last) break;
    after = page.last;
  }
  total += opened;
  total += db_.call([&](db::DbContext& context) {
    // The ids are gathered before any name is opened, so the updates do not run while the rows
    // they change are being walked.
    std::vector<std::string> pending;
    for (const auto& row : context.select(
             "SELECT \"id\" FROM \"collections\" WHERE \"name\" IS NULL AND \"name_sealed\" <> '' AND "
             "\"key_wrapped_json\" <> '' AND \"deleted_hlc\" IS NULL"))
      pending.push_back(db::convertText(row["id"]));
    int64_t names = 0;
    for (const auto& id : pending)
      if (openCollectionName(context, id)) ++names;
    return names;
  });
  return total;
}

}  // namespace ombrel::sync
