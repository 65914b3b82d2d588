#include "core_sync/src/sync_engine/snapshot_reader.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/placement_counts.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::sync {

using db::DbContext;
using db::DbValue;

namespace {

constexpr const char* kLoadKey = "snapshotLoadKey";
constexpr const char* kLoadNext = "snapshotLoadNext";

std::vector<db::DbValue> familyValues(const Json& row, const SnapshotFamily& family) {
  std::vector<DbValue> values;
  values.reserve(family.members.size());
  for (const auto& member : family.members)
    values.push_back(cellFromJson(row, member));
  return values;
}

void decodeFamily(const Json& map, const SnapshotFamily& family, std::vector<std::vector<DbValue>>& out,
                  int64_t& elements) {
  auto it = map.find(family.name);
  if (it == map.end() || !it->is_array()) return;
  elements += static_cast<int64_t>(it->size());
  for (const auto& row : *it)
    if (row.is_object()) out.push_back(familyValues(row, family));
}

std::string insertSql(const SnapshotFamily& family) {
  std::string columns;
  std::string marks;
  for (size_t i = 0; i < family.members.size(); ++i) {
    columns += (i ? ", \"" : "\"") + std::string(family.members[i].column) + "\"";
    marks += i ? ", ?" : "?";
  }
  return "INSERT OR IGNORE INTO \"" + std::string(family.table) + "\" (" + columns + ") VALUES (" + marks +
         ")";
}

std::string textOf(const DbValue& value) {
  auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

std::optional<std::string> textOrNullOf(const DbValue& value) {
  auto* text = std::get_if<std::string>(&value);
  return text ? std::optional(*text) : std::nullopt;
}

// A known op of the entry, or none for entries this version keeps verbatim.
OpPtr decodeSnapshotOp(const Json& entry) {
  try {
    OpPtr op = OpCodec::decode(entry);
    if (!op || dynamic_cast<const UnknownOp*>(op.get())) return nullptr;
    return op;
  } catch (const storage::FormatError&) {
    return nullptr;
  } catch (const Json::exception&) {
    return nullptr;
  }
}

int64_t versionOf(const Json& map) {
  auto it = map.find("v");
  if (it == map.end()) return -1;
  return db::intOrNull(*it).value_or(-1);
}

// A failure that says nothing about the snapshot itself: the keys went away, or a programming error.
bool isLocalFault(const std::exception& error) {
  return dynamic_cast<const std::logic_error*>(&error) != nullptr;
}

// While a load writes its chunks, the index's log is checkpointed only once it holds as many pages as the
// page cache (64 MiB) rather than SQLite's 1,000. Each chunk's commit adds more than 1,000 pages, so the log
// was copied into the file and both flushed after every chunk, and the pages the next chunk changed again
// were copied again. The setting is the connection's own; it is put back before the load's last commit,
// which then checkpoints what the chunks left in the log.
class LoadCheckpoints {
 public:
  static constexpr int64_t kPages = 16384;

  explicit LoadCheckpoints(db::LibraryDb& db) : db_(db) {
    db_.call([&](DbContext& context) {
      const auto rows = context.select("PRAGMA wal_autocheckpoint");
      if (!rows.empty())
        if (const auto* pages = std::get_if<int64_t>(&rows.front().at(0))) before_ = *pages;
      context.select("PRAGMA wal_autocheckpoint = " + std::to_string(kPages));
    });
  }
  ~LoadCheckpoints() {
    try {
      restore();
    } catch (...) {
      // A connection that failed is opened again with SQLite's own setting.
    }
  }
  LoadCheckpoints(const LoadCheckpoints&) = delete;
  LoadCheckpoints& operator=(const LoadCheckpoints&) = delete;

  void restore() {
    if (restored_) return;
    restored_ = true;
    db_.call([&](DbContext& context) {
      context.select("PRAGMA wal_autocheckpoint = " + std::to_string(before_));
    });
  }

 private:
  db::LibraryDb& db_;
  int64_t before_ = 1000;
  bool restored_ = false;
};

}  // namespace

SnapshotRows decodeSnapshotRows(const Json& map) {
  SnapshotRows rows;
  if (!map.is_object()) return rows;
  decodeFamily(map, collectionsFamily(), rows.collections, rows.elementCount);
  decodeFamily(map, membershipsFamily(), rows.memberships, rows.elementCount);
  decodeFamily(map, filesFamily(), rows.files, rows.elementCount);
  if (auto it = map.find("unknownOps"); it != map.end() && it->is_array()) {
    rows.elementCount += static_cast<int64_t>(it->size());
    for (const auto& entry : *it) {
      if (!entry.is_object()) continue;
      auto h = entry.find("h");
      if (h != entry.end() && h->is_string()) rows.unknownOps.push_back(entry);
    }
  }
  decodeFamily(map, librarySettingsFamily(), rows.librarySettings, rows.elementCount);
  decodeFamily(map, personsFamily(), rows.persons, rows.elementCount);
  decodeFamily(map, faceAssignmentsFamily(), rows.faceAssignments, rows.elementCount);
  return rows;
}

Json parseSnapshotJson(ByteView bytes) {
  Json map = parseBucketJson(bytes);
  if (!map.is_object()) throw storage::FormatError("snapshot");
  return map;
}

void wipeLibrary(DbContext& context) {
  // Nothing placed is left, so no count either: the rows go without a trigger each.
  db::TriggersOff triggersOff(context.connection());
  db::clearPlacementCounts(context);
  for (const char* table : {"file_collections", "files", "collections", "library_settings", "persons",
                            "face_assignments", "unknown_ops", "file_stores", "placement_rules",
                            "deleted_contents", "leaving_copies", "sync_cursors"})
    context.execute(std::string("DELETE FROM \"") + table + "\"", {}, {table});
  for (const char* key : {"lastSnapshotKey", "opsSinceSnapshot", "ownOpsSinceSnapshot", kLoadKey, kLoadNext})
    deleteKvIn(context, key);
}

bool isFreshIndex(db::LibraryDb& db) {
  return db.call([](DbContext& context) {
    auto rows = context.select(
        "SELECT (SELECT COUNT(*) FROM files) + (SELECT COUNT(*) FROM collections) + "
        "(SELECT COUNT(*) FROM sync_cursors)");
    auto* count = std::get_if<int64_t>(&rows.front().at(0));
    return count && *count == 0 && !kvIn(context, "lastSnapshotKey");
  });
}

SnapshotReader::SnapshotReader(SnapshotContext context, SnapshotTrust trust, SnapshotApplier& applier,
                               HlcClock& clock, std::function<void(const SnapshotLoadProgress&)> onProgress)
    : context_(std::move(context)),
      trust_(std::move(trust)),
      applier_(applier),
      clock_(clock),
      onProgress_(std::move(onProgress)) {}

void SnapshotReader::report() {
  if (!onProgress_) return;
  try {
    onProgress_(progress_);
  } catch (...) {
    // Progress listeners never reach the load.
  }
}

bool SnapshotReader::snapshotLoadPending() {
  return db::getKv(context_.db, kLoadKey).has_value();
}

Bytes SnapshotReader::verifySnapshotObject(const SnapshotRef& ref, const std::string& key, ByteView opened) {
  return verifiedBody(ref, key, Bytes(opened.begin(), opened.end()));
}

void SnapshotReader::checkSigned(const SnapshotRef& ref, ByteView message, ByteView signature) {
  // A snapshot replaces what a device holds and covers batches the janitor deletes: only one signed by its
  // writer's known key (or the key its device record publishes when first seen) is taken, whether or not
  // this engine signs itself.
  if (!ref.deviceId) throw SnapshotRefused();
  const std::string& writer = *ref.deviceId;
  if (writer != context_.deviceId && trust_.revocationState && trust_.revocationState().isRevoked(writer))
    throw SnapshotRefused();
  auto pin = trust_.pinOf ? trust_.pinOf(writer) : std::nullopt;
  if (!pin || !verifyDetached(message, signature, pin->key)) throw SnapshotRefused();
}

Bytes SnapshotReader::verifiedBody(const SnapshotRef& ref, const std::string& key, Bytes opened) {
  auto detached = detachSignature(opened);
  if (!detached) throw SnapshotRefused();
  checkSigned(ref, signedMessage(key, detached->body), detached->signature);
  return std::move(detached->body);
}

SnapshotReader::Opened SnapshotReader::openVerified(const std::string& key, const SnapshotRef& ref,
                                                    const std::function<void(int64_t)>& onBytes) {
  // Opened straight behind the signed message's header: the body is neither copied out of the opened
  // bytes nor into a message of its own, and only the sealed bytes and this buffer are held.
  Opened opened{signedMessage(key, {}), 0};
  opened.bodyAt = opened.message.size();
  {
    const Bytes sealed = context_.store.get(key);
    if (onBytes) onBytes(static_cast<int64_t>(sealed.size()));
    try {
      context_.crypto.openOpLogInto(sealed, key, opened.message, opened.bodyAt);
    } catch (const crypto::CryptoFailure&) {
      throw SnapshotRefused();
    }
  }
  auto signature = detachSignatureAt(opened.message, opened.bodyAt);
  if (!signature) throw SnapshotRefused();
  checkSigned(ref, opened.message, *signature);
  return opened;
}

Json SnapshotReader::readSnapshotObject(const std::string& key, const SnapshotRef& ref,
                                        const std::function<void(int64_t)>& onBytes) {
  return parseSnapshotJson(openVerified(key, ref, onBytes).body());
}

SnapshotChunkRows SnapshotReader::readSnapshotChunk(const std::string& key, const SnapshotRef& ref,
                                                    SnapshotRows reuse) {
  return readSnapshotChunkRows(openVerified(key, ref, {}).body(), std::move(reuse));
}

std::optional<SnapshotHead> SnapshotReader::readSnapshotHead(const SnapshotRef& ref,
                                                             const std::function<void(int64_t)>& onBytes) {
  if (ref.deviceId && *ref.deviceId != context_.deviceId && trust_.revocationState &&
      trust_.revocationState().isRevoked(*ref.deviceId))
    return std::nullopt;
  Json map;
  try {
    map = readSnapshotObject(ref.key, ref, onBytes);
  } catch (const storage::ObjectNotFound&) {
    return std::nullopt;
  } catch (const SnapshotRefused&) {
    return std::nullopt;
  }
  if (versionOf(map) != (ref.isManifest ? 2 : 1)) throw storage::FormatError("unsupported snapshot version");
  if (ref.isManifest) {
    auto chunks = manifestChunkCount(map);
    if (!chunks) throw storage::FormatError("snapshot manifest");
    // Complete only when every chunk it names is there, not when its folder holds enough objects.
    if (*chunks > ref.siblingCount || !snapshotChunksListed(context_.store, ref.key, *chunks))
      return std::nullopt;
  }
  return SnapshotHead{ref, std::move(map)};
}

std::optional<SnapshotHead> SnapshotReader::newestSnapshotHead() {
  int64_t now = serverNowMs(context_.store, context_.nowMs());
  std::exception_ptr firstError;
  for (const auto& group : futureGroupsLast(listSnapshots(context_.store), now)) {
    std::optional<SnapshotHead> best;
    std::optional<CursorMap> bestCursors;
    for (const auto& ref : group) {
      if (isSnapshotBroken(context_.db, ref.key)) continue;
      std::optional<SnapshotHead> head;
      try {
        head = readSnapshotHead(ref);
      } catch (const storage::StoreException&) {
        throw;
      } catch (const std::exception& error) {
        if (isLocalFault(error)) throw;
        // An unreadable manifest is never tried again; older groups still get their turn.
        context_.db.putKv(kBrokenSnapshotPrefix + ref.key, "manifest");
        if (!firstError) firstError = std::current_exception();
        continue;
      }
      if (!head) continue;
      auto cursors = manifestCursors(head->map);
      if (!best) {
        best = std::move(head);
        bestCursors = std::move(cursors);
        continue;
      }
      auto sum = [](const CursorMap& map) {
        int64_t total = 0;
        for (const auto& [device, seq] : map)
          total += seq;
        return total;
      };
      if (cursors.size() > bestCursors->size() ||
          (cursors.size() == bestCursors->size() && sum(cursors) > sum(*bestCursors))) {
        best = std::move(head);
        bestCursors = std::move(cursors);
      }
    }
    if (best) return best;
  }
  if (firstError) std::rethrow_exception(firstError);
  return std::nullopt;
}

std::optional<SnapshotHead> SnapshotReader::resumableSnapshotHead(const std::string& key) {
  if (isSnapshotBroken(context_.db, key)) return std::nullopt;
  for (const auto& group : listSnapshots(context_.store))
    for (const auto& ref : group) {
      if (ref.key != key) continue;
      try {
        return readSnapshotHead(ref);
      } catch (const storage::StoreException&) {
        throw;
      } catch (const std::exception& error) {
        if (isLocalFault(error)) throw;
        return std::nullopt;
      }
    }
  return std::nullopt;
}

namespace {

// One chunk read and checked: its version and its row count against the manifest's chunk count.
SnapshotRows readChunk(SnapshotReader& reader, const SnapshotHead& head, int64_t chunk, int64_t chunks,
                       SnapshotRows reuse = {}) {
  SnapshotChunkRows read =
      reader.readSnapshotChunk(snapshotChunkKey(head.ref.key, chunk), head.ref, std::move(reuse));
  if (read.version != 2) throw storage::FormatError("unsupported snapshot version");
  SnapshotRows& rows = read.rows;
  bool last = chunk == chunks - 1;
  if (last ? (rows.elementCount < 1 || rows.elementCount > kSnapshotChunkRows)
           : rows.elementCount != kSnapshotChunkRows)
    throw storage::FormatError("snapshot chunk size");
  return std::move(rows);
}

}  // namespace

bool SnapshotReader::checkSnapshotChunks(const SnapshotHead& head) {
  int64_t chunks = manifestChunkCount(head.map).value_or(0);
  for (int64_t chunk = 0; chunk < chunks; ++chunk) {
    try {
      readChunk(*this, head, chunk, chunks);
    } catch (const storage::ObjectNotFound&) {
      return false;
    } catch (const storage::StoreException&) {
      throw;
    } catch (const std::exception& error) {
      if (isLocalFault(error)) throw;
      return false;
    }
  }
  return true;
}

void SnapshotReader::markBrokenAndReset(const std::string& key, const std::string& at) {
  context_.db.call([&](DbContext& context) {
    context.transaction([&] {
      if (!at.empty()) putKvIn(context, kBrokenSnapshotPrefix + key, at);
      wipeLibrary(context);
      replayOutbox(context, nullptr);
    });
  });
}

void SnapshotReader::loadSnapshot(const SnapshotHead& head, int64_t startChunk) {
  const std::string& key = head.ref.key;
  int64_t chunks = manifestChunkCount(head.map).value_or(0);
  context_.db.call([&](DbContext& context) {
    context.transaction([&] {
      putKvIn(context, kLoadKey, key);
      putKvIn(context, kLoadNext, std::to_string(startChunk));
    });
  });
  progress_ = {};
  progress_.snapshotParts = chunks;
  progress_.snapshotPart = startChunk;
  if (auto total = head.map.find("fileCount"); total != head.map.end() && total->is_number_integer())
    progress_.photosTotal = db::intOrNull(*total);
  if (startChunk > 0 && onProgress_) {
    try {
      progress_.photosLoaded = db::liveFileCount(context_.db);
    } catch (const std::exception&) {
      progress_.photosLoaded = 0;
    }
  }
  report();

  // A chunk read, or why it could not be; `breaks` when no later round could load it either.
  struct Fetched {
    SnapshotRows rows;
    std::exception_ptr failure;
    bool breaks = false;
  };
  auto fetch = [&](int64_t chunk, SnapshotRows reuse) {
    Fetched out;
    try {
      out.rows = readChunk(*this, head, chunk, chunks, std::move(reuse));
    } catch (const storage::ObjectNotFound&) {
      // A chunk its manifest names is gone: no later round can finish this snapshot.
      out.failure = std::current_exception();
      out.breaks = true;
    } catch (const storage::StoreException&) {
      out.failure = std::current_exception();
    } catch (const std::exception& error) {
      out.failure = std::current_exception();
      out.breaks = !isLocalFault(error);
    } catch (...) {
      out.failure = std::current_exception();
    }
    return out;
  };

  LoadCheckpoints checkpoints(context_.db);
  // The rows of the chunk before the one the index takes, handed to the next read to write over.
  SnapshotRows spare;
  Fetched next = fetch(startChunk, {});
  for (int64_t chunk = startChunk; chunk < chunks; ++chunk) {
    Fetched current = std::move(next);
    if (current.failure) {
      if (current.breaks) markBrokenAndReset(key, std::to_string(chunk));
      std::rethrow_exception(current.failure);
    }
    const SnapshotRows& rows = current.rows;
    auto applying = context_.db.post([&, chunk](DbContext& context) {
      context.transaction([&] {
        applySnapshotRows(context, rows, true, head.ref.deviceId);
        putKvIn(context, kLoadNext, std::to_string(chunk + 1));
      });
    });
    // The next chunk is read and decoded while the index takes this one.
    if (chunk + 1 < chunks) next = fetch(chunk + 1, std::move(spare));
    try {
      applying.get();
    } catch (const std::exception& error) {
      if (isLocalFault(error)) throw;
      // The snapshot may be fine; the same one is tried again from a fresh index.
      markBrokenAndReset(key, "");
      throw;
    }
    int64_t before = progress_.photosLoaded;
    auto fileRows = static_cast<double>(rows.files.size());
    applier_.openPending([&](int64_t opened) {
      progress_.photosLoaded = before + opened;
      progress_.partFraction =
          fileRows == 0 ? 0 : std::clamp(static_cast<double>(opened) / fileRows, 0.0, 1.0);
      report();
    });
    progress_.snapshotPart = chunk + 1;
    progress_.partFraction = 0;
    report();
    spare = std::move(current.rows);
  }

  checkpoints.restore();
  context_.db.call([&](DbContext& context) {
    context.transaction([&] {
      finishSnapshotLoad(context, head.map, key);
      auto cursors = head.map.find("cursors");
      replayOutbox(context, cursors == head.map.end() ? nullptr : &*cursors);
      deleteKvIn(context, kLoadKey);
      deleteKvIn(context, kLoadNext);
    });
  });
  applier_.openPending({});
}

void SnapshotReader::loadLegacySnapshot(const Json& map, const std::string& key) {
  if (versionOf(map) != 1) throw storage::FormatError("unsupported snapshot version");
  auto ref = SnapshotRef::parse(key);
  SnapshotRows rows = decodeSnapshotRows(map);
  context_.db.call([&](DbContext& context) {
    context.transaction([&] {
      applySnapshotRows(context, rows, false, ref ? ref->deviceId : std::nullopt);
      finishSnapshotLoad(context, map, key);
    });
  });
  applier_.openPending({});
}

void SnapshotReader::wipeAndLoadLegacy(const SnapshotHead& head) {
  if (versionOf(head.map) != 1) throw storage::FormatError("unsupported snapshot version");
  SnapshotRows rows = decodeSnapshotRows(head.map);
  context_.db.call([&](DbContext& context) {
    context.transaction([&] {
      wipeLibrary(context);
      applySnapshotRows(context, rows, false, head.ref.deviceId);
      finishSnapshotLoad(context, head.map, head.ref.key);
      auto cursors = head.map.find("cursors");
      replayOutbox(context, cursors == head.map.end() ? nullptr : &*cursors);
    });
  });
  applier_.openPending({});
}

void SnapshotReader::wipeAndStartLoad(const SnapshotHead& head) {
  context_.db.call([&](DbContext& context) {
    context.transaction([&] {
      wipeLibrary(context);
      putKvIn(context, kLoadKey, head.ref.key);
      putKvIn(context, kLoadNext, "0");
    });
  });
}

bool SnapshotReader::rebuildFromSnapshot() {
  auto head = newestSnapshotHead();
  if (!head) return false;
  if (!head->ref.isManifest) {
    wipeAndLoadLegacy(*head);
    return true;
  }
  if (!checkSnapshotChunks(*head)) return false;
  wipeAndStartLoad(*head);
  loadSnapshot(*head, 0);
  return true;
}

void SnapshotReader::bootstrapFromSnapshot() {
  auto pending = db::getKv(context_.db, kLoadKey);
  if (pending) {
    if (auto head = resumableSnapshotHead(*pending)) {
      loadSnapshot(*head, db::readKvInt(context_.db, kLoadNext));
      return;
    }
    context_.db.call([&](DbContext& context) { context.transaction([&] { wipeLibrary(context); }); });
  }
  auto head = newestSnapshotHead();
  if (head && !head->ref.isManifest) {
    progress_ = {};
    progress_.snapshotParts = 1;
    report();
    loadLegacySnapshot(head->map, head->ref.key);
  } else if (head) {
    loadSnapshot(*head, 0);
  } else if (pending) {
    context_.db.call(
        [&](DbContext& context) { context.transaction([&] { replayOutbox(context, nullptr); }); });
  }
}

namespace {

size_t columnAt(const SnapshotFamily& family, std::string_view column) {
  for (size_t i = 0; i < family.members.size(); ++i)
    if (family.members[i].column == column) return i;
  throw std::logic_error("no snapshot column " + std::string(column));
}

// Where the values a row's placement share depends on sit in a family's rows.
struct FileColumns {
  explicit FileColumns(const SnapshotFamily& family)
      : id(columnAt(family, "id")),
        createdHlc(columnAt(family, "created_hlc")),
        deletedHlc(columnAt(family, "deleted_hlc")),
        originalBytes(columnAt(family, "original_bytes")) {}
  size_t id, createdHlc, deletedHlc, originalBytes;
};
struct MembershipColumns {
  explicit MembershipColumns(const SnapshotFamily& family)
      : fileId(columnAt(family, "file_id")),
        collectionId(columnAt(family, "collection_id")),
        removed(columnAt(family, "removed")) {}
  size_t fileId, collectionId, removed;
};

std::string_view textView(const DbValue& value) {
  auto* text = std::get_if<std::string>(&value);
  return text ? std::string_view(*text) : std::string_view();
}

int64_t integerOf(const DbValue& value) {
  auto* number = std::get_if<int64_t>(&value);
  return number ? *number : 0;
}

// Files, collections and memberships, as plain rows.
void insertPlainRows(DbContext& context, const SnapshotRows& rows, bool replaceSkeletons) {
  // The statements are prepared once for the connection and bound in place for every row.
  db::Connection& connection = context.connection();
  // A trigger per row would cost more than the row itself: the chunk's shares are added at once. A bare
  // row is in no count (it is no live file, and the memberships it leaves stay).
  db::BulkPlacementRows bulk(context);
  // Each row goes in unless its key is there. A bare row the replicator made for an id it had not seen
  // created gives way to the chunk's first row of that id, and only to that one: a chunk that names an id
  // twice keeps its first row, bare or not. Only a row kept out is looked at, so a fresh index pays for no
  // delete.
  auto insertAll = [&](const SnapshotFamily& family, const std::vector<std::vector<DbValue>>& values,
                       bool bareGoes, const auto& added) {
    if (values.empty()) return;
    sqlite3_stmt* insert = connection.prepared(insertSql(family));
    sqlite3_stmt* bare = nullptr;
    std::unordered_set<std::string_view> named;
    size_t namedUpTo = 0;
    auto isFirstOfItsId = [&](size_t at) {
      for (; namedUpTo < at; ++namedUpTo)
        named.insert(textView(values[namedUpTo].front()));
      return !named.count(textView(values[at].front()));
    };
    for (size_t at = 0; at < values.size(); ++at) {
      const auto& row = values[at];
      bool in = connection.executePrepared(insert, row) > 0;
      if (!in && bareGoes && isFirstOfItsId(at)) {
        if (!bare)
          bare = connection.prepared(std::string("DELETE FROM \"") + family.table +
                                     "\" WHERE \"id\" = ? AND \"created_hlc\" = ''");
        const std::string_view id = textView(row.front());
        const bool gone = connection.executePrepared(bare, [&](sqlite3_stmt* stmt) {
          db::checkSqlite(connection.handle(),
                          sqlite3_bind_text64(stmt, 1, id.data(), id.size(), SQLITE_STATIC, SQLITE_UTF8));
        }) > 0;
        in = gone && connection.executePrepared(insert, row) > 0;
      }
      if (in) added(connection.lastInsertRowid(), row);
    }
  };
  static const FileColumns file(filesFamily());
  static const MembershipColumns membership(membershipsFamily());
  insertAll(filesFamily(), rows.files, replaceSkeletons, [&](int64_t rowid, const std::vector<DbValue>& row) {
    bulk.addedFile(rowid, {textView(row[file.id]), textView(row[file.createdHlc]),
                           !db::isNull(row[file.deletedHlc]), integerOf(row[file.originalBytes])});
  });
  insertAll(collectionsFamily(), rows.collections, replaceSkeletons,
            [](int64_t, const std::vector<DbValue>&) {});
  insertAll(
      membershipsFamily(), rows.memberships, false, [&](int64_t rowid, const std::vector<DbValue>& row) {
        bulk.addedMembership(rowid, {textView(row[membership.fileId]), textView(row[membership.collectionId]),
                                     integerOf(row[membership.removed]) != 0});
      });
  bulk.addShares();
}

}  // namespace

void SnapshotReader::applySnapshotRows(DbContext& context, const SnapshotRows& rows, bool replaceSkeletons,
                                       const std::optional<std::string>& writer) {
  insertPlainRows(context, rows, replaceSkeletons);
  // The rest goes through the replicator with the triggers on, as every other writer's rows do.
  for (const auto& entry : rows.unknownOps) {
    OpPtr op = decodeSnapshotOp(entry);
    if (!op) {
      auto kind = entry.find("t");
      context.execute(
          "INSERT OR IGNORE INTO unknown_ops (hlc, type, op_json) VALUES (?, ?, ?)",
          {DbValue(entry.at("h").get<std::string>()),
           DbValue(kind != entry.end() && kind->is_string() ? kind->get<std::string>() : std::string()),
           DbValue(compactJson(entry))});
      continue;
    }
    if (!applier_.applyStoreOp(context, op)) applier_.applyOne(context, op, writer);
  }
  for (const auto& row : rows.librarySettings)
    applier_.applyLibrarySetting(context, textOf(row[0]), textOf(row[1]), textOf(row[2]));
  for (const auto& row : rows.persons)
    applier_.applyPerson(context,
                         SnapshotPerson{textOf(row[0]), textOf(row[1]), textOf(row[2]),
                                        std::get<int64_t>(row[3]) != 0, textOf(row[4]), textOrNullOf(row[5]),
                                        textOf(row[6]), textOrNullOf(row[7]), textOf(row[8])});
  for (const auto& row : rows.faceAssignments)
    applier_.applyFaceAssignment(context, textOf(row[0]), textOrNullOf(row[1]), textOf(row[2]));
}

void SnapshotReader::finishSnapshotLoad(DbContext& context, const Json& map, const std::string& key) {
  {
    // Only a value that is that device's op key becomes its cursor.
    for (const auto& [device, seq] : manifestCursors(map)) {
      std::string value = opBatchKey(device, seq);
      auto current =
          context.select("SELECT last_key FROM sync_cursors WHERE device_id = ?", {DbValue(device)});
      bool newer = current.empty() || textOf(current.front().at(0)) < value;
      if (newer)
        context.execute(
            "INSERT INTO sync_cursors (device_id, last_key) VALUES (?, ?) ON CONFLICT (device_id) DO UPDATE "
            "SET "
            "last_key = excluded.last_key",
            {DbValue(device), DbValue(value)});
      if (device == context_.deviceId && seq > kvIntIn(context, "lastOwnSeq"))
        putKvIn(context, "lastOwnSeq", std::to_string(seq));
    }
  }
  // A stamp that does not parse would stop every later snapshot write, so it is not taken.
  if (auto newest = jsonText(map, "newestHlc")) {
    if (auto stamp = Hlc::tryParse(*newest); stamp && stamp->fitsText()) {
      raiseKvIn(context, "newestAppliedHlc", *newest);
      clock_.observe(*stamp);
      if (stamp->node() != context_.deviceId) raiseKvIn(context, "newestRemoteHlc", *newest);
    }
  }
  putKvIn(context, "lastSnapshotKey", key);
  putKvIn(context, "opsSinceSnapshot", "0");
  putKvIn(context, "ownOpsSinceSnapshot", "0");
}

void SnapshotReader::replayOutbox(DbContext& context, const Json* cursors) {
  int64_t covered = 0;
  if (cursors && cursors->is_object()) {
    for (const auto& [device, seq] : manifestCursors(Json::object({{"cursors", *cursors}})))
      if (device == context_.deviceId) covered = seq;
  }
  auto rows =
      context.select("SELECT op_json FROM outbox WHERE uploaded_seq IS NULL OR uploaded_seq > ? ORDER BY id",
                     {DbValue(covered)});
  for (const auto& row : rows) {
    auto json = parseJson(textOf(row.at(0)));
    if (!json || !json->is_object()) continue;
    OpPtr op;
    try {
      op = OpCodec::decode(*json);
    } catch (const storage::FormatError&) {
      continue;
    } catch (const Json::exception&) {
      continue;
    }
    context.transaction([&] { applier_.applyOne(context, op, std::nullopt); });
  }
}

}  // namespace ombrel::sync
