/*
 * Turns the synchronised state of a library index into one snapshot in the object store: numbered
 * chunks of rows, then a manifest. SnapshotWriter::write first notes the cursors, counters and
 * newest stamp, then has streamSnapshotRows feed rows, family by family, to a sink that fills and
 * stores the chunks; manifest, local bookkeeping and pruning follow in that order. The rows come
 * from keyset pages, each its own database call, so the stream is not one frozen view of the index
 * and may hold changes newer than the cursors.
 */
#include "core_sync/src/sync_engine/snapshot_writer.h"

#include <utility>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/tables/device_revocations_g.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/placement.h"
#include "core_sync/src/sync_engine/snapshot_policy.h"

namespace ombrel::sync {

using db::DbContext;
using db::DbValue;
using db::ResultRow;

namespace {

std::string quoted(const char* name) {
  return std::string("\"") + name + "\"";
}

}  // namespace

// Needs at least one key, since keys[0] takes the bound. For table t with columns a, b, c and keys
// a, b, `after` reads SELECT "a", "b", "c" FROM "t" WHERE ("a", "b") > (?, ?) ORDER BY "a", "b"
// LIMIT n, and `afterUpTo` adds AND "a" <= ? before the ORDER BY. The bound's mark comes last,
// which is the order in which KeysetPages::read adds its arguments.
SnapshotPageSql snapshotPageSql(const char* table, const std::vector<const char*>& columns,
                                const std::vector<const char*>& keys) {
  std::string select = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i)
    select += (i ? ", " : "") + quoted(columns[i]);
  select += " FROM " + quoted(table);
  // Must name the same keys in the same order as the row value below; otherwise a page's last row
  // would not mark where the next page starts.
  std::string order = " ORDER BY ";
  for (size_t i = 0; i < keys.size(); ++i)
    order += (i ? ", " : "") + quoted(keys[i]);
  order += " LIMIT " + std::to_string(kSnapshotPageRows);
  // A row value, so the key's index seeks to the page's start: "a > ? OR (a = ? AND b > ?)" is planned as
  // a scan from the index's first entry, and each page would cost as much as all before it.
  std::string after = " WHERE (";
  std::string marks;
  for (size_t i = 0; i < keys.size(); ++i) {
    after += (i ? ", " : "") + quoted(keys[i]);
    marks += i ? ", ?" : "?";
  }
  after += ") > (" + marks + ")";
  const std::string bound = quoted(keys[0]) + " <= ?";
  return {select + order, select + after + order, select + " WHERE " + bound + order,
          select + after + " AND " + bound + order};
}

namespace {

// Reads a table in pages ordered by its keys, each page after the last key of the one before; a read may
// stop at a bound on the first key, and the next read goes on from there.
class KeysetPages {
 public:
  // The SQL is built from the member keys_, as the parameter has been moved from by then; this
  // relies on keys_ being declared before sql_. Each key must also be among the columns, because
  // read() looks up the last key by column name. The keys together must identify a row: if a page
  // ended between two rows with equal keys, the second would be skipped.
  KeysetPages(db::LibraryDb& db, const char* table, std::vector<const char*> columns,
              std::vector<const char*> keys)
      : db_(db), keys_(std::move(keys)), sql_(snapshotPageSql(table, columns, keys_)) {}

  // Every row not read yet whose first key is at most `bound` (every row left, without one), page by page:
  // `beforePage` has each page's last row before `onRow` has its rows.
  void read(const std::optional<DbValue>& bound, const std::function<void(const ResultRow&)>& onRow,
            const std::function<void(const ResultRow&)>& beforePage = {}) {
    while (!done_) {
      std::vector<DbValue> args;
      if (last_) args = *last_;
      if (bound) args.push_back(*bound);
      const std::string& sql =
          bound ? (last_ ? sql_.afterUpTo : sql_.firstUpTo) : (last_ ? sql_.after : sql_.first);
      // The call hands back the whole page before the callbacks run, so a sink that stores a
      // chunk, or a callback that reads another table, does so outside this database call.
      auto rows = db_.call([&](DbContext& context) { return context.select(sql, args); });
      if (!rows.empty()) {
        if (beforePage) beforePage(rows.back());
        for (const auto& row : rows)
          onRow(row);
        // Kept only after the page's callbacks have returned: if one of them throws, last_ still
        // points before this page.
        std::vector<DbValue> key;
        for (const char* column : keys_)
          key.push_back(rows.back()[column]);
        last_ = std::move(key);
      }
      // A short page means nothing is left within the bound. Without a bound that ends the table
      // for good; with one, rows beyond it may remain, so done_ stays false for the next read.
      // When the rows are an exact multiple of the page size, one more query comes back empty and
      // ends here.
      if (static_cast<int64_t>(rows.size()) < kSnapshotPageRows) {
        done_ = !bound;
        return;
      }
    }
  }

 private:
  db::LibraryDb& db_;
  std::vector<const char*> keys_;
  SnapshotPageSql sql_;
  // Key of the last row read, in the order of keys_. Empty until a page has had rows, which is
  // what selects the two `first` queries.
  std::optional<std::vector<DbValue>> last_;
  // Set once an unbounded read has reached the end; later reads then return at once.
  bool done_ = false;
};

void pageThrough(db::LibraryDb& db, const char* table, const std::vector<const char*>& columns,
                 const std::vector<const char*>& keys, const std::function<void(const ResultRow&)>& onRow) {
  KeysetPages(db, table, columns, keys).read(std::nullopt, onRow);
}

std::vector<const char*> columnsOf(const SnapshotFamily& family) {
  std::vector<const char*> columns;
  for (const auto& member : family.members)
    columns.push_back(member.column);
  return columns;
}

// A family's rows as the JSON objects of its format, in key order.
class FamilyPages {
 public:
  // Keeps references to the family and the sink, so both must outlive this object. columnsOf lists
  // the columns in member order, which is why read() can pair cell i with member i.
  FamilyPages(db::LibraryDb& db, const SnapshotFamily& family,
              const std::function<void(const char*, Json)>& sink)
      : family_(family), sink_(sink), pages_(db, family.table, columnsOf(family), family.keys) {}

  void read(const std::optional<DbValue>& bound = std::nullopt,
            const std::function<void(const ResultRow&)>& beforePage = {}) {
    pages_.read(
        bound,
        [&](const ResultRow& row) {
          Json object = Json::object();
          for (size_t i = 0; i < family_.members.size(); ++i)
            object[family_.members[i].json] = cellToJson(row.at(i), family_.members[i].cell);
          sink_(family_.name, std::move(object));
        },
        beforePage);
  }

 private:
  const SnapshotFamily& family_;
  const std::function<void(const char*, Json)>& sink_;
  KeysetPages pages_;
};

void streamFamily(db::LibraryDb& db, const SnapshotFamily& family,
                  const std::function<void(const char*, Json)>& sink) {
  FamilyPages(db, family, sink).read();
}

// `index` counts the columns in the order given to pageThrough. A null, or a cell of another type,
// gives an empty string.
std::string textAt(const ResultRow& row, size_t index) {
  auto* text = std::get_if<std::string>(&row.at(index));
  return text ? *text : std::string();
}
// A null or a non-integer cell gives nothing and the caller decides what that means: `present` and
// `deleted` fall back to false, while sinceMs stays unset.
std::optional<int64_t> intAt(const ResultRow& row, size_t index) {
  auto* number = std::get_if<int64_t>(&row.at(index));
  return number ? std::optional(*number) : std::nullopt;
}

// State without a family of its own travels as the op that sets it; rows whose stamp does not parse
// are left out.
template <class O>
void emitOp(const std::string& stampText, const std::function<void(O&)>& fill,
            const std::function<void(const char*, Json)>& sink) {
  auto stamp = Hlc::tryParse(stampText);
  if (!stamp) return;
  O op;
  // The stamp is the row's own, not a new one from the clock, so writing a snapshot does not make
  // old state look newly set.
  op.hlc = *stamp;
  fill(op);
  sink("unknownOps", op.toJson());
}

StoreList splitStores(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return splitStoresText(text);
}

}  // namespace

void streamSnapshotRows(db::LibraryDb& db, const std::function<void(const char* family, Json row)>& sink) {
  streamFamily(db, collectionsFamily(), sink);
  // Each page of files follows the memberships of its files: a reader opens a file's metadata with its
  // membership's key, so files show from the first chunks on rather than after every membership.
  FamilyPages memberships(db, membershipsFamily(), sink);
  // If one page of files ends at id "m" and the next at "t", the first callback sends the
  // memberships whose first key is at most "m", and the second goes on from there up to "t". This
  // needs the memberships' first key to be the file's id.
  FamilyPages(db, filesFamily(), sink).read(std::nullopt, [&](const ResultRow& lastFile) {
    memberships.read(lastFile["id"]);
  });
  // Sends what no page of files reached: memberships whose first key sorts after the last file's
  // id, or all of them when there are no files.
  memberships.read();
  pageThrough(db, "unknown_ops", {"hlc", "op_json"}, {"hlc"}, [&](const ResultRow& row) {
    auto op = parseJson(textAt(row, 1));
    // Text that does not parse, or parses to something other than an object, is left out. The hlc
    // column is selected because it is the page key.
    if (op && op->is_object()) sink("unknownOps", std::move(*op));
  });
  pageThrough(db, "file_stores", {"file_id", "store_id", "present", "hlc"}, {"file_id", "store_id"},
              [&](const ResultRow& row) {
                emitOp<FileStored>(
                    textAt(row, 3),
                    [&](FileStored& op) {
                      op.fileId = textAt(row, 0);
                      op.storeId = textAt(row, 1);
                      op.present = intAt(row, 2).value_or(0) != 0;
                    },
                    sink);
              });
  pageThrough(db, "placement_rules", {"scope", "target_id", "stores", "hlc"}, {"scope", "target_id"},
              [&](const ResultRow& row) {
                std::string scope = textAt(row, 0);
                // The scope decides which op the row becomes and what target_id means in it; a row
                // with another scope sends nothing.
                if (scope == "collection")
                  emitOp<CollectionPlacementSet>(
                      textAt(row, 3),
                      [&](CollectionPlacementSet& op) {
                        op.collectionId = textAt(row, 1);
                        op.stores = splitStores(textAt(row, 2));
                      },
                      sink);
                else if (scope == "file")
                  emitOp<FilePlacementSet>(
                      textAt(row, 3),
                      [&](FilePlacementSet& op) {
                        op.fileId = textAt(row, 1);
                        op.stores = splitStores(textAt(row, 2));
                      },
                      sink);
              });
  pageThrough(db, "deleted_contents", {"fingerprint", "deleted", "hlc"}, {"fingerprint"},
              [&](const ResultRow& row) {
                emitOp<DeletedContentSet>(
                    textAt(row, 2),
                    [&](DeletedContentSet& op) {
                      op.fingerprint = textAt(row, 0);
                      op.deleted = intAt(row, 1).value_or(0) != 0;
                    },
                    sink);
              });
  pageThrough(db, "leaving_copies", {"file_id", "store_id", "since_ms", "hlc"}, {"file_id", "store_id"},
              [&](const ResultRow& row) {
                emitOp<FileLeaving>(
                    textAt(row, 3),
                    [&](FileLeaving& op) {
                      op.fileId = textAt(row, 0);
                      op.storeId = textAt(row, 1);
                      op.sinceMs = intAt(row, 2);
                    },
                    sink);
              });
  for (const auto& row : db.allRevocations())
    emitOp<DeviceRevoked>(
        row.hlc(),
        [&](DeviceRevoked& op) {
          op.deviceId = row.targetId();
          op.seenSeq = row.seenSeq();
          op.targetKey = row.targetKey();
          op.targetSignedFrom = row.targetSignedFrom();
          op.by = row.revokerId();
          op.batchSeq = row.batchSeq();
        },
        sink);
  streamFamily(db, librarySettingsFamily(), sink);
  streamFamily(db, personsFamily(), sink);
  streamFamily(db, faceAssignmentsFamily(), sink);
}

SnapshotWriter::SnapshotWriter(SnapshotContext context, Hooks hooks)
    : context_(std::move(context)), hooks_(std::move(hooks)) {}

// Returns nothing, and stores nothing, when no stamp has been applied or no signer is at hand. If
// storing or a callback throws before the manifest is stored, the chunks already stored stay,
// while the counters and lastSnapshotKey keep their old values.
std::optional<SnapshotWriteResult> SnapshotWriter::write(const SnapshotWriteOptions& options) {
  struct Start {
    int64_t covered = 0;
    int64_t coveredOwn = 0;
    std::optional<std::string> newest;
    Json cursors = Json::object();
  };
  // One transaction, so counters, newest stamp and cursors belong to the same moment. It has to
  // come before the rows are read: a cursor read afterwards could cover an op whose row belongs to
  // a page that had already gone by.
  Start start = context_.db.call([](DbContext& context) {
    // Op writes commit without a flush: what the snapshot tells other devices is on this one's disk first.
    context.flushCommitted();
    return context.transaction([&] {
      Start read;
      read.covered = kvIntIn(context, "opsSinceSnapshot");
      read.coveredOwn = kvIntIn(context, "ownOpsSinceSnapshot");
      read.newest = kvIn(context, "newestAppliedHlc");
      for (const auto& row :
           context.select("SELECT device_id, last_key FROM sync_cursors ORDER BY device_id")) {
        auto* device = std::get_if<std::string>(&row.at(0));
        auto* last = std::get_if<std::string>(&row.at(1));
        if (device && last) read.cursors[*device] = *last;
      }
      return read;
    });
  });
  if (!start.newest) return std::nullopt;

  // Readers take only signed snapshots: without this device's key there is nothing worth writing.
  std::shared_ptr<const DeviceSigner> signer = hooks_.prepareSigner ? hooks_.prepareSigner() : nullptr;
  if (!signer) return std::nullopt;
  // keyHlc changes only the object keys; the manifest's newestHlc remains the stamp read from the
  // index.
  Hlc stamp = options.keyHlc ? *options.keyHlc : Hlc::parse(*start.newest);
  const std::string manifestKey = snapshotManifestKey(stamp, context_.deviceId);

  auto store = [&](const std::string& key, const Json& object) {
    Bytes body = signOpLine(object, key, *signer);
    context_.store.put(key, context_.crypto.sealOpLog(body, key));
  };

  if (hooks_.onPartsWritten) hooks_.onPartsWritten(0);
  int64_t chunks = 0;
  int64_t fileCount = 0;
  int64_t inChunk = 0;
  Json chunk = Json::object({{"v", 2}});
  // Chunks are numbered from 0, so `chunks` ends as their count. With 5000 rows to a chunk, 12000
  // rows give chunks 0 and 1 full, chunk 2 with 2000 rows, and 3 in the manifest.
  auto flush = [&] {
    store(snapshotChunkKey(manifestKey, chunks), chunk);
    ++chunks;
    chunk = Json::object({{"v", 2}});
    inChunk = 0;
    if (hooks_.onPartsWritten) hooks_.onPartsWritten(chunks);
    if (options.onChunk) options.onChunk(chunks);
  };
  streamSnapshotRows(context_.db, [&](const char* family, Json row) {
    // Deleted files are written like the others but not counted: only a missing or null deletedHlc
    // makes a file live.
    if (std::string_view(family) == "files") {
      auto deleted = row.find("deletedHlc");
      if (deleted == row.end() || deleted->is_null()) ++fileCount;
    }
    // A chunk can hold rows of several families, each in an array made at its first row; the row
    // limit counts them all together.
    Json& list = chunk[family];
    if (list.is_null()) list = Json::array();
    list.push_back(std::move(row));
    if (++inChunk == kSnapshotChunkRows) flush();
  });
  if (inChunk > 0) flush();

  if (options.beforeManifest) options.beforeManifest(fileCount);
  Json manifest = Json::object();
  manifest["v"] = 2;
  manifest["createdMs"] = context_.nowMs();
  manifest["deviceId"] = context_.deviceId;
  manifest["newestHlc"] = *start.newest;
  manifest["cursors"] = start.cursors;
  manifest["chunks"] = chunks;
  manifest["fileCount"] = fileCount;
  // Stored after all chunks because it states their number: a write that breaks off leaves chunks
  // without a manifest, not a manifest that points at absent chunks.
  store(manifestKey, manifest);

  int64_t now = context_.nowMs();
  context_.db.call([&](DbContext& context) {
    context.transaction([&] {
      putKvIn(context, "lastSnapshotKey", manifestKey);
      putKvIn(context, "lastSnapshotMs", std::to_string(now));
      // Subtracts what was counted at the start instead of resetting to zero, as ops may arrive
      // during the write: 520 at the start and 550 now leaves 30 for the next snapshot. The floor
      // of 0 covers a counter that was lowered meanwhile.
      putKvIn(context, "opsSinceSnapshot",
              std::to_string(std::max<int64_t>(0, kvIntIn(context, "opsSinceSnapshot") - start.covered)));
      putKvIn(
          context, "ownOpsSinceSnapshot",
          std::to_string(std::max<int64_t>(0, kvIntIn(context, "ownOpsSinceSnapshot") - start.coveredOwn)));
    });
  });

  // The snapshot is complete and recorded by now, so a store failure here must not make the write
  // look failed. Other exceptions still reach the caller.
  if (options.prune) {
    try {
      pruneSnapshots(context_.store,
                     hooks_.removedWriters ? hooks_.removedWriters() : std::set<std::string>{},
                     serverNowMs(context_.store, context_.nowMs()));
    } catch (const storage::StoreException&) {
      // The next snapshot prunes again.
    }
  }
  return SnapshotWriteResult{chunks, fileCount, manifestKey};
}

}  // namespace ombrel::sync
