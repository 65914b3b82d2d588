/*
 * Turns local changes into stamped ops that are applied to the library and queued in the outbox
 * within one transaction. The public methods build op objects and pass them on to writeIn for a
 * single op or writeAllIn for a list. Both first let the clock observe the newest applied stamp,
 * then take new stamps, apply the ops through the replicator and insert their texts. An alongside
 * callback lets a caller commit rows of its own together with the ops, and the Within methods do
 * the same work on a context the caller already has.
 */
#include "core_sync/src/op_writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "core_sync/src/db/connection.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/oplog/library_locked.h"

namespace ombrel::sync {
namespace {

constexpr const char* kNewestAppliedKey = "newestAppliedHlc";
constexpr const char* kInsertOutbox = "INSERT INTO outbox (op_json, hlc, created_ms) VALUES (?, ?, ?)";

// A failed bind throws and so ends the surrounding transaction. Without the check the insert would
// go on with a NULL in that column.
void bound(int rc) {
  if (rc != SQLITE_OK) throw db::SqliteException(rc, sqlite3_errstr(rc));
}

template <class T>
std::shared_ptr<T> make() {
  return std::make_shared<T>();
}

// Starts a partial update: the caller sets one field, and the others keep the defaults of
// FilePrivateUpdated.
std::shared_ptr<FilePrivateUpdated> privateUpdate(const std::string& fileId) {
  auto op = make<FilePrivateUpdated>();
  op->fileId = fileId;
  return op;
}

// Someone else may hold an op given by reference: it is never changed.
OpPtr stampedOp(const OpPtr& op, const Hlc& stamp) {
  return op->copyWithHlc(stamp);
}
// Chosen when the caller gives its pointer away; the op must not be used through that pointer
// afterwards.
OpPtr stampedOp(OpPtr&& op, const Hlc& stamp) {
  return Op::stamped(std::move(op), stamp);
}

}  // namespace

OpWriter::OpWriter(db::LibraryDb& db, Replicator& replicator, HlcClock& clock, std::string deviceId,
                   Clock& deviceClock)
    : db_(db),
      replicator_(replicator),
      clock_(clock),
      deviceId_(std::move(deviceId)),
      deviceClock_(deviceClock) {
  // An empty device id is refused before the database is touched, so no writer exists without an
  // id.
  if (deviceId_.empty()) throw LibraryLocked();
  db_.call([&](db::DbContext& context) { observeNewestApplied(context); });
}

// Runs at construction and again in each write, since ops may have been applied in between. A
// missing row, a value that is not text or one that does not parse leaves the clock as it is.
void OpWriter::observeNewestApplied(db::DbContext& context) {
  auto rows = context.select("SELECT value FROM kv WHERE key = ?", {db::DbValue(kNewestAppliedKey)});
  if (rows.empty()) return;
  const auto* text = std::get_if<std::string>(&rows.front()["value"]);
  if (!text) return;
  if (auto stamp = Hlc::tryParse(*text)) clock_.observe(*stamp);
}

// Appends one op to the shared buffer and answers positions, not views, because a later append may
// reallocate the buffer and leave earlier views dangling.
OpWriter::OutboxRow OpWriter::appendOutboxText(const Op& stamped, std::string& texts) {
  const size_t at = texts.size();
  StampSpan stamp = stamped.appendJsonText(texts);
  const size_t size = texts.size() - at;
  // Without a stamp inside the JSON, the stamp is added behind it. The op's size is already taken,
  // so the stamp stays out of op_json. With 300 characters in texts and an op of 120, the op is at
  // 300 and the added stamp at 420.
  if (stamp.size == 0) {
    stamp.at = texts.size();
    texts += stamped.hlc.toString();
    stamp.size = texts.size() - stamp.at;
  }
  return {at, size, stamp};
}

void OpWriter::insertOutbox(db::DbContext& context, std::string_view texts, const OutboxRow& at,
                            int64_t createdMs) {
  // Bound in place: the row's texts are the op's text and its stamp's, copied by nobody but SQLite.
  struct Row {
    std::string_view text;
    std::string_view stamp;
    int64_t createdMs;
  } row{texts.substr(at.at, at.size), texts.substr(at.stamp.at, at.stamp.size), createdMs};
  db::Connection& connection = context.connection();
  connection.executePrepared(connection.prepared(kInsertOutbox), [&row](sqlite3_stmt* stmt) {
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying at the bind, so texts must
    // not be changed or freed while the statement runs.
    bound(sqlite3_bind_text64(stmt, 1, row.text.data(), row.text.size(), SQLITE_STATIC, SQLITE_UTF8));
    bound(sqlite3_bind_text64(stmt, 2, row.stamp.data(), row.stamp.size(), SQLITE_STATIC, SQLITE_UTF8));
    bound(sqlite3_bind_int64(stmt, 3, row.createdMs));
  });
}

template <class O>
OpPtr OpWriter::writeIn(db::DbContext& context, O&& op) {
  // No flush at the commit: the outbox is flushed when it is read for a push (a flush an op cost the upload
  // of small files most of its time). A crash of the machine may lose the last ops, with the rows and
  // states committed before them, and so the uploads run again.
  return context.transaction([&] {
    // Nothing here goes on after a failure, so the replicator's nested transaction needs no savepoint.
    context.flattenInnerLevels();
    // Has to come before clock_.next(): otherwise the new op could get a stamp that sorts before
    // one already applied here.
    observeNewestApplied(context);
    OpPtr stamped = stampedOp(std::forward<O>(op), clock_.next());
    // The applied change and its outbox row share this transaction, so a failure in either leaves
    // neither a change without its op nor an op without its change.
    replicator_.applyOne(context, stamped);
    std::string text;
    const OutboxRow row = appendOutboxText(*stamped, text);
    insertOutbox(context, text, row, deviceClock_.nowMs());
    return stamped;
  });
}

template <class Ops>
void OpWriter::writeAllIn(db::DbContext& context, Ops&& ops,
                          const std::function<void(db::DbContext&)>& alongside, KnownTrashStates* known) {
  // An empty list takes no stamps and does not run alongside; writeBuilt handles that case itself.
  if (ops.empty()) return;
  context.transaction([&] {
    // Nothing here goes on after a failure, so the replicator's nested transaction needs no savepoint.
    context.flattenInnerLevels();
    observeNewestApplied(context);
    // Stamps are drawn for the whole list in one call, and ops[i] gets stamps[i].
    const std::vector<Hlc> stamps = clock_.next(ops.size());
    std::vector<OpPtr> stamped;
    stamped.reserve(ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
      // Ops is an lvalue reference when the caller keeps its list, so those ops are copied. A list
      // given up is moved from op by op.
      if constexpr (std::is_lvalue_reference_v<Ops>)
        stamped.push_back(stampedOp(ops[i], stamps[i]));
      else
        stamped.push_back(stampedOp(std::move(ops[i]), stamps[i]));
    }
    if (known)
      replicator_.applyAllKnowing(context, stamped, *known);
    else
      replicator_.applyAll(context, stamped);
    // Read once, so the rows of one list carry the same created_ms.
    int64_t createdMs = deviceClock_.nowMs();
    // The texts of a run of ops, then their rows: writing a text between two inserts evicted SQLite's code
    // from the instruction cache. A short run keeps the texts in the data cache and the buffer's length.
    constexpr size_t kRun = 64;
    std::string texts;
    std::vector<OutboxRow> rows;
    rows.reserve(std::min(kRun, stamped.size()));
    // For 150 ops the runs are 0 to 63, 64 to 127 and 128 to 149.
    for (size_t from = 0; from < stamped.size(); from += kRun) {
      // Clearing the buffer voids the positions held in rows, so the two are emptied together,
      // after the previous run has been inserted.
      texts.clear();
      rows.clear();
      const size_t to = std::min(stamped.size(), from + kRun);
      for (size_t i = from; i < to; ++i)
        rows.push_back(appendOutboxText(*stamped[i], texts));
      for (const auto& row : rows)
        insertOutbox(context, texts, row, createdMs);
    }
    // Comes last and inside the transaction: the callback sees the ops applied, and a throw from
    // it rolls them back.
    if (alongside) alongside(context);
  });
}

OpPtr OpWriter::write(const OpPtr& op) {
  return db_.call([&](db::DbContext& context) { return writeIn(context, op); });
}

OpPtr OpWriter::write(OpPtr&& op) {
  return db_.call([&](db::DbContext& context) { return writeIn(context, std::move(op)); });
}

void OpWriter::writeAll(const std::vector<OpPtr>& ops, const std::function<void(db::DbContext&)>& alongside) {
  // Returns without a database call, and alongside is not run either.
  if (ops.empty()) return;
  db_.call([&](db::DbContext& context) { writeAllIn(context, ops, alongside); });
}

void OpWriter::writeAll(std::vector<OpPtr>&& ops, const std::function<void(db::DbContext&)>& alongside) {
  if (ops.empty()) return;
  db_.call([&](db::DbContext& context) { writeAllIn(context, std::move(ops), alongside); });
}

// The ops are built in the same transaction that writes them, so what build reads is the state
// they are applied to.
void OpWriter::writeBuilt(const std::function<std::vector<OpPtr>(db::DbContext&)>& build,
                          const Alongside& alongside) {
  db_.call([&](db::DbContext& context) {
    context.transaction([&] {
      // Any failure ends the whole transaction, so inner levels need no savepoint.
      context.flattenInnerLevels();
      std::vector<OpPtr> ops = build(context);
      // Alongside is called here because writeAllIn returns early on an empty list. The callback
      // thus runs whether or not build produced ops.
      if (ops.empty()) {
        if (alongside) alongside(context);
        return;
      }
      writeAllIn(context, std::move(ops), alongside);
    });
  });
}

OpPtr OpWriter::addFile(const std::string& fileId, const std::string& collectionId,
                        const Json& wrappedFileKey, const std::string& sealedMeta, int64_t originalBytes,
                        int64_t thumbSBytes, int64_t thumbLBytes, const Alongside& alongside) {
  auto op = make<FileAdded>();
  op->fileId = fileId;
  op->collectionId = collectionId;
  op->fileKeyByCollectionKey = wrappedFileKey;
  op->meta = sealedMeta;
  op->fileEncVersion = 2;
  op->blobEncVersion = 1;
  op->originalBytes = originalBytes;
  op->thumbSBytes = thumbSBytes;
  op->thumbLBytes = thumbLBytes;
  OpPtr added = std::move(op);
  if (!alongside) return write(std::move(added));
  return db_.call([&](db::DbContext& context) {
    return context.transaction([&] {
      // One commit for both: a failure of either rolls back both.
      context.flattenInnerLevels();
      // The op is written first, so the callback works on a library where the file has already
      // been applied.
      OpPtr stamped = writeIn(context, std::move(added));
      alongside(context);
      return stamped;
    });
  });
}

OpPtr OpWriter::createCollection(const std::string& collectionId, const Json& wrappedCollectionKey,
                                 const std::string& kind, const std::string& sealedName,
                                 const std::optional<std::string>& sourceDeviceId) {
  auto op = make<CollectionCreated>();
  op->collectionId = collectionId;
  op->collectionKind = kind;
  op->collectionKeyByMasterKey = wrappedCollectionKey;
  op->name = sealedName;
  op->sourceDeviceId = sourceDeviceId;
  return write(std::move(op));
}

OpPtr OpWriter::addToCollection(const std::string& fileId, const std::string& collectionId,
                                const Json& wrappedFileKey) {
  auto op = make<FileAddedToCollection>();
  op->fileId = fileId;
  op->collectionId = collectionId;
  op->fileKeyByCollectionKey = wrappedFileKey;
  return write(std::move(op));
}

OpPtr OpWriter::setCollectionCover(const std::string& collectionId, const std::string& fileId) {
  auto op = make<CollectionCoverSet>();
  op->collectionId = collectionId;
  op->fileId = fileId;
  return write(std::move(op));
}

OpPtr OpWriter::setCollectionPlacement(const std::string& collectionId, const StoreList& storeIds) {
  auto op = make<CollectionPlacementSet>();
  op->collectionId = collectionId;
  op->stores = normaliseStores(storeIds);
  return write(std::move(op));
}

void OpWriter::setFilePlacement(const std::vector<std::string>& fileIds, const StoreList& storeIds) {
  // Normalised once before the loop, so the ops for the whole selection name the same stores.
  StoreList stores = normaliseStores(storeIds);
  std::vector<OpPtr> ops;
  for (const auto& id : fileIds) {
    auto op = make<FilePlacementSet>();
    op->fileId = id;
    op->stores = stores;
    ops.push_back(std::move(op));
  }
  // One list means one transaction: if any op fails, none of the files changes its placement.
  writeAll(std::move(ops));
}

OpPtr OpWriter::setLibrarySetting(const std::string& key, const std::string& value) {
  auto op = make<LibrarySettingUpdated>();
  op->key = key;
  op->value = value;
  return write(std::move(op));
}

// Pairs are not merged: a key given twice makes two ops, each with its own stamp.
void OpWriter::setLibrarySettings(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<OpPtr> ops;
  for (const auto& [key, value] : settings) {
    auto op = make<LibrarySettingUpdated>();
    op->key = key;
    op->value = value;
    ops.push_back(std::move(op));
  }
  writeAll(std::move(ops));
}

void OpWriter::markFavorite(const std::string& fileId) {
  auto op = privateUpdate(fileId);
  op->favorite = true;
  write(std::move(op));
}

// Makes one op per id without reading the present state, so a file that is already archived gets
// an op too.
void OpWriter::setArchived(const std::vector<std::string>& fileIds, bool archived) {
  std::vector<OpPtr> ops;
  for (const auto& id : fileIds) {
    auto op = privateUpdate(id);
    op->archived = archived;
    ops.push_back(std::move(op));
  }
  writeAll(std::move(ops));
}

void OpWriter::setHidden(const std::vector<std::string>& fileIds, bool hidden) {
  std::vector<OpPtr> ops;
  for (const auto& id : fileIds) {
    auto op = privateUpdate(id);
    op->hidden = hidden;
    ops.push_back(std::move(op));
  }
  writeAll(std::move(ops));
}

OpPtr OpWriter::createPerson(const std::string& personId, const std::string& sealedName) {
  auto op = make<PersonCreated>();
  op->personId = personId;
  op->name = sealedName;
  return write(std::move(op));
}

OpPtr OpWriter::renamePerson(const std::string& personId, const std::string& sealedName) {
  auto op = make<PersonRenamed>();
  op->personId = personId;
  op->name = sealedName;
  return write(std::move(op));
}

OpPtr OpWriter::setPersonHidden(const std::string& personId, bool hidden) {
  auto op = make<PersonHidden>();
  op->personId = personId;
  op->hidden = hidden;
  return write(std::move(op));
}

OpPtr OpWriter::setPersonCover(const std::string& personId, const std::string& faceId) {
  auto op = make<PersonCoverSet>();
  op->personId = personId;
  op->faceId = faceId;
  return write(std::move(op));
}

OpPtr OpWriter::fileStored(const std::string& fileId, const std::string& storeId, bool present) {
  auto op = make<FileStored>();
  op->fileId = fileId;
  op->storeId = storeId;
  op->present = present;
  return write(std::move(op));
}

// One present value holds for the whole list, so files that gained a copy and files that lost one
// need separate calls.
void OpWriter::filesStored(const std::vector<std::pair<std::string, std::string>>& fileAndStoreIds,
                           bool present) {
  std::vector<OpPtr> ops;
  ops.reserve(fileAndStoreIds.size());
  for (const auto& [fileId, storeId] : fileAndStoreIds) {
    auto op = make<FileStored>();
    op->fileId = fileId;
    op->storeId = storeId;
    op->present = present;
    ops.push_back(std::move(op));
  }
  writeAll(std::move(ops));
}

OpPtr OpWriter::fileLeaving(const std::string& fileId, const std::string& storeId, int64_t sinceMs) {
  auto op = make<FileLeaving>();
  op->fileId = fileId;
  op->storeId = storeId;
  op->sinceMs = sinceMs;
  return write(std::move(op));
}

// No time is taken here, so sinceMs keeps the default of FileLeaving; fileLeaving is the variant
// that sets it.
void OpWriter::filesLeaving(const std::vector<std::pair<std::string, std::string>>& fileAndStoreIds) {
  std::vector<OpPtr> ops;
  for (const auto& [fileId, storeId] : fileAndStoreIds) {
    auto op = make<FileLeaving>();
    op->fileId = fileId;
    op->storeId = storeId;
    ops.push_back(std::move(op));
  }
  writeAll(std::move(ops));
}

void OpWriter::setDeletedContents(const std::vector<std::string>& fingerprints, bool deleted) {
  // Repeats must go before the slices are counted. A recorded fingerprint listed twice would make
  // a slice of 2 with a count of 1, so the slice would not look settled. The first mention decides
  // the order.
  std::vector<std::string> distinct;
  {
    // Views into the caller's list: a set of copies would allocate once more for every fingerprint.
    std::unordered_set<std::string_view> seen;
    seen.reserve(fingerprints.size());
    distinct.reserve(fingerprints.size());
    for (const auto& fingerprint : fingerprints)
      if (seen.insert(fingerprint).second) distinct.push_back(fingerprint);
  }
  if (distinct.empty()) return;
  db_.call([&](db::DbContext& context) {
    context.transaction([&] {
      // Only a fingerprint recorded as deleted changes either way: setting one makes an op unless it is
      // recorded so, clearing one only if it is. A slice whose every fingerprint is recorded as deleted is
      // settled by a count, without reading its rows: the common case when a record is set again.
      std::vector<OpPtr> ops;
      auto add = [&](const std::string& fingerprint) {
        auto op = make<DeletedContentSet>();
        op->fingerprint = fingerprint;
        op->deleted = deleted;
        ops.push_back(std::move(op));
      };
      // Each fingerprint takes one bound parameter and SQLite limits those per statement, so the
      // list is asked in slices.
      for (const auto& chunk : db::chunksOf(distinct)) {
        const std::vector<db::DbValue> args(chunk.begin(), chunk.end());
        const std::string in = "FROM deleted_contents WHERE deleted = 1 AND fingerprint IN (" +
                               db::placeholders(chunk.size()) + ")";
        const int64_t recorded = db::countOf(context, "SELECT count(*) " + in, args);
        // Comparing the count with the slice's size relies on a fingerprint having at most one row
        // in deleted_contents. If the whole slice is recorded, setting has nothing to do and
        // clearing needs an op for each.
        if (recorded == int64_t(chunk.size())) {
          if (!deleted)
            for (const auto& fingerprint : chunk)
              add(fingerprint);
          continue;
        }
        std::unordered_set<std::string> marked;
        marked.reserve(size_t(recorded));
        context.eachRow("SELECT fingerprint " + in, args,
                        [&](const db::RowView& row) { marked.emplace(row.text(0)); });
        // One test serves both directions. With A recorded and B not, setting makes an op for B,
        // where false != true, and clearing makes one for A, where true != false.
        for (const auto& fingerprint : chunk)
          if (marked.contains(fingerprint) != deleted) add(fingerprint);
      }
      // When nothing differs the list is empty, and no stamp is drawn.
      writeAllIn(context, std::move(ops));
    });
  });
}

// Builds the ops without writing them. The op of a named file comes ahead of those of its
// companions, and trashFile and restoreFile rely on that when they answer the first one.
std::vector<OpPtr> OpWriter::withCompanions(db::DbContext& context, const std::vector<std::string>& fileIds,
                                            bool trash) {
  std::vector<OpPtr> ops;
  // Besides the op type, this is what sets the two directions apart: trashing looks companions up
  // with liveOther, restoring with never.
  auto keep = trash ? db::CompanionKeep::liveOther : db::CompanionKeep::never;
  auto one = [&](const std::string& id) -> OpPtr {
    if (trash) {
      auto op = make<FileTrashed>();
      op->fileId = id;
      return op;
    }
    auto op = make<FileRestored>();
    op->fileId = id;
    return op;
  };
  for (const auto& id : fileIds) {
    ops.push_back(one(id));
    // Repeats are not removed here: a companion that is also named in fileIds gets an op for each
    // mention.
    for (const auto& companion : db::pairCompanionIdsIn(db_, context, id, keep))
      ops.push_back(one(companion));
  }
  return ops;
}

void OpWriter::trashFiles(const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return;
  db_.call([&](db::DbContext& context) {
    // The companions of the whole list are looked up before any op is applied, so the look-up for
    // a later file does not yet see the earlier ones trashed.
    context.transaction([&] { writeAllIn(context, withCompanions(context, fileIds, true)); });
  });
}

OpPtr OpWriter::trashFile(const std::string& fileId) {
  return db_.call([&](db::DbContext& context) {
    return context.transaction([&] {
      OpPtr first;
      // The list is complete before the first write, and the transaction around the loop keeps a
      // file and its companions together: a failure on a companion also undoes the named file.
      for (auto& op : withCompanions(context, {fileId}, true)) {
        OpPtr stamped = writeIn(context, std::move(op));
        // Keeps the stamped op of the named file as the answer; the companions' ops are written
        // but not returned.
        if (!first) first = stamped;
      }
      return first;
    });
  });
}

OpPtr OpWriter::restoreFile(const std::string& fileId) {
  return db_.call([&](db::DbContext& context) {
    return context.transaction([&] {
      OpPtr first;
      // Mirrors trashFile with restoring ops, and again the answer is the op of the named file.
      for (auto& op : withCompanions(context, {fileId}, false)) {
        OpPtr stamped = writeIn(context, std::move(op));
        if (!first) first = stamped;
      }
      return first;
    });
  });
}

void OpWriter::restoreFiles(const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return;
  db_.call([&](db::DbContext& context) {
    context.transaction([&] { writeAllIn(context, withCompanions(context, fileIds, false)); });
  });
}

// Works on the caller's context instead of calling db_ again, so inside an open transaction the op
// is committed or rolled back with the caller's own rows.
OpPtr OpWriter::writeWithin(db::DbContext& context, OpPtr op) {
  return writeIn(context, std::move(op));
}

void OpWriter::writeAllWithin(db::DbContext& context, std::vector<OpPtr> ops) {
  writeAllIn(context, std::move(ops));
}

// The states reach the replicator by reference, so a caller that writes several lists can hand the
// same object to each call. The empty braces mean no alongside callback.
void OpWriter::writeAllWithin(db::DbContext& context, std::vector<OpPtr> ops, KnownTrashStates& known) {
  writeAllIn(context, std::move(ops), {}, &known);
}

}  // namespace ombrel::sync
