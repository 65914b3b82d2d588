/*
 * Seeds a library index, takes what a snapshot carries besides plain rows into an index with
 * simple SQL, and prints an index as text so that two can be compared. The seed writes straight
 * into the tables, while the applier gets its content through callbacks and writes to the context
 * it is handed. The dump and the row count share one list of queries, so a table or column missing
 * there goes unnoticed by both. Some seeded rows are meant to be left out by those queries, so
 * seed and queries have to change together. The store and signer at hand serve tests that need
 * failing reads or signatures.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/revocations.h"
#include "core_sync/src/sync_engine/snapshot_reader.h"
#include "core_sync/src/sync_engine/snapshot_writer.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::sync::fakes {

using db::DbContext;
using db::DbValue;

// Applies what a snapshot carries besides plain rows with the plainest SQL: last writer wins by stamp
// text. Records every op it applied through applyOne.
class TestApplier : public SnapshotApplier {
 public:
  // Picks the table by the op's concrete type and returns false, with nothing written, for a type
  // it doesn't handle. The statements replace a row with the same key without comparing stamps, so
  // among ops for one key the order of the calls decides.
  bool applyStoreOp(DbContext& context, const OpPtr& op) override {
    std::string h = op->hlc.toString();
    if (auto* stored = dynamic_cast<const FileStored*>(op.get())) {
      context.execute(
          "INSERT OR REPLACE INTO file_stores (file_id, store_id, present, hlc) VALUES (?, ?, ?, ?)",
          {DbValue(stored->fileId), DbValue(stored->storeId), DbValue(int64_t{stored->present}), DbValue(h)});
    } else if (auto* rule = dynamic_cast<const CollectionPlacementSet*>(op.get())) {
      placement(context, "collection", rule->collectionId, rule->stores, h);
    } else if (auto* rule = dynamic_cast<const FilePlacementSet*>(op.get())) {
      placement(context, "file", rule->fileId, rule->stores, h);
    } else if (auto* content = dynamic_cast<const DeletedContentSet*>(op.get())) {
      context.execute("INSERT OR REPLACE INTO deleted_contents (fingerprint, deleted, hlc) VALUES (?, ?, ?)",
                      {DbValue(content->fingerprint), DbValue(int64_t{content->deleted}), DbValue(h)});
    } else if (auto* leaving = dynamic_cast<const FileLeaving*>(op.get())) {
      context.execute(
          "INSERT OR REPLACE INTO leaving_copies (file_id, store_id, since_ms, hlc) VALUES (?, ?, ?, ?)",
          {DbValue(leaving->fileId), DbValue(leaving->storeId),
           leaving->sinceMs ? DbValue(*leaving->sinceMs) : DbValue(), DbValue(h)});
    } else {
      return false;
    }
    return true;
  }

  // Writes a row only for a revocation or a trashing. An op of another type still raises the
  // newest stamp and is recorded, so a test can see that it arrived.
  void applyOne(DbContext& context, const OpPtr& op, const std::optional<std::string>& writer) override {
    context.transaction([&] {
      if (auto* revoked = dynamic_cast<const DeviceRevoked*>(op.get())) {
        // The revocation op is completed with the snapshot's writer, or with an empty text when
        // the caller knows none.
        auto note = revocationFromSnapshot(*revoked, writer.value_or(""));
        context.execute(
            "INSERT OR IGNORE INTO device_revocations (target_id, revoker_id, hlc, seen_seq, batch_seq, "
            "target_key, "
            "target_signed_from) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {DbValue(note.targetId), DbValue(note.revokerId), DbValue(note.hlc), DbValue(note.seenSeq),
             note.batchSeq ? DbValue(*note.batchSeq) : DbValue(),
             note.targetKey ? DbValue(*note.targetKey) : DbValue(),
             note.targetSignedFrom ? DbValue(*note.targetSignedFrom) : DbValue()});
      } else if (auto* trashed = dynamic_cast<const FileTrashed*>(op.get())) {
        // The trash time is the wall time of the op's own stamp. An UPDATE changes nothing when
        // the file has no row, so the plain file rows must be in place before this op.
        context.execute("UPDATE files SET trashed_ms = ? WHERE id = ?",
                        {DbValue(op->hlc.wallMs()), DbValue(trashed->fileId)});
      }
      // Raised in the same transaction as the row, and after it, so a statement that throws leaves
      // the newest stamp where it was.
      raiseKvIn(context, "newestAppliedHlc", op->hlc.toString());
    });
    // Reached only once the transaction has returned, so an op whose write threw is not listed. An
    // entry is the op's kind, an @ and its stamp text.
    applied.push_back(op->kind() + "@" + op->hlc.toString());
  }

  void applyLibrarySetting(DbContext& context, const std::string& key, const std::string& value,
                           const std::string& hlc) override {
    // The WHERE on the update compares stamps as text and needs a strictly greater one. Over the
    // seeded stamp 'hs', a second 'hs' changes nothing while 'ht' replaces both value and stamp.
    context.execute(
        "INSERT INTO library_settings (key, value, hlc) VALUES (?, ?, ?) ON CONFLICT (key) DO UPDATE SET "
        "value = "
        "excluded.value, hlc = excluded.hlc WHERE excluded.hlc > library_settings.hlc",
        {DbValue(key), DbValue(value), DbValue(hlc)});
  }

  // Replaces the person's row whole, so all nine columns must be bound. An absent merge target or
  // cover face becomes NULL, not an empty text, and the dump tells the two apart.
  void applyPerson(DbContext& context, const SnapshotPerson& p) override {
    auto orNull = [](const std::optional<std::string>& text) { return text ? DbValue(*text) : DbValue(); };
    context.execute(
        "INSERT OR REPLACE INTO persons (id, name_sealed, name_hlc, hidden, hidden_hlc, merged_into, "
        "merged_hlc, "
        "cover_face_id, cover_hlc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {DbValue(p.id), DbValue(p.nameSealed), DbValue(p.nameHlc), DbValue(int64_t{p.hidden}),
         DbValue(p.hiddenHlc), orNull(p.mergedInto), DbValue(p.mergedHlc), orNull(p.coverFaceId),
         DbValue(p.coverHlc)});
  }

  // An absent person is stored as NULL and the row stays with its stamp, as the seeded 'face2' has
  // it.
  void applyFaceAssignment(DbContext& context, const std::string& faceId,
                           const std::optional<std::string>& personId, const std::string& hlc) override {
    context.execute("INSERT OR REPLACE INTO face_assignments (face_id, person_id, hlc) VALUES (?, ?, ?)",
                    {DbValue(faceId), personId ? DbValue(*personId) : DbValue(), DbValue(hlc)});
  }

  // Opens nothing: it counts the call and reports 0 at once, before returning. The callback may be
  // empty.
  void openPending(const std::function<void(int64_t)>& onOpened) override {
    ++openPendingCalls;
    if (onOpened) onOpened(0);
  }

  // Filled by applyOne alone, in call order. Store ops, settings, persons and face assignments
  // leave no trace here.
  std::vector<std::string> applied;
  int openPendingCalls = 0;

 private:
  static void placement(DbContext& context, const std::string& scope, const std::string& target,
                        const StoreList& stores, const std::string& hlc) {
    // Joins the ids with commas and no spaces: s1 and s2 give "s1,s2", the form the seed uses. No
    // list and an empty list both give an empty text, like the seeded rule for f000003.
    std::string joined;
    if (stores)
      for (const auto& store : *stores)
        joined += (joined.empty() ? "" : ",") + store;
    context.execute(
        "INSERT OR REPLACE INTO placement_rules (scope, target_id, stores, hlc) VALUES (?, ?, ?, ?)",
        {DbValue(scope), DbValue(target), DbValue(joined), DbValue(hlc)});
  }
};

// A memory store whose reads can be made to fail or answer other bytes, key by key.
class FaultyStore final : public ombrel::testing::ForwardingStore {
 public:
  explicit FaultyStore(storage::MemoryObjectStore& inner) : ForwardingStore(inner) {}

  // Called before every get; may throw or leave the key's bytes replaced in `bytes`.
  std::function<void(const std::string& key)> beforeGet;
  // Counts by key the gets that were asked for, including those that beforeGet made fail.
  std::map<std::string, int> gets;

  // The hook runs before the inner store is read. If it throws, the inner store is not asked; if
  // it changes the object in the inner store, this same get already returns the change.
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    ++gets[key];
    if (beforeGet) beforeGet(key);
    return ForwardingStore::get(key, start, end);
  }
};

struct TestSigner : DeviceSigner {
  // Generated for each signer created, so a signature has to be checked against the public key of
  // the same signer.
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// The base of the seeded stamps, which lie 1 to 10 ms after it.
inline constexpr int64_t kStartMs = 1'700'000'000'000;

// A stamp text of this test library's clock.
inline std::string stampAt(int64_t wallMs, const std::string& node = "src", int counter = 0) {
  // Hlc takes the counter before the node, the other way round from this function's parameters.
  return Hlc(wallMs, counter, node).toString();
}

// Fills an index with `files` files and a few rows of every family a snapshot carries.
inline void seedLibrary(db::fixtures::TestIndex& index, int files, const std::string& newest) {
  // Rows are numbered from 0 and the first is inserted unconditionally, so even 0 `files` gives
  // one. The remainders spread the cases: i = 21 is in col1, has 210 original bytes, is a favorite
  // and is trashed, but not deleted; i = 11 is deleted and a favorite, but neither trashed nor in
  // col1. Row 0 is in col1, trashed and deleted at once.
  index.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
      "INSERT INTO files (id, created_hlc, meta_sealed, meta_hlc, primary_collection_id, original_bytes, "
      "thumb_s_bytes, thumb_l_bytes, file_enc_version, blob_enc_version, favorite, favorite_hlc, trashed_ms, "
      "deleted_hlc, meta_json, kind) "
      "SELECT printf('f%06d', i), 'c' || i, 'sealed' || i, 'm' || i, CASE WHEN i % 3 = 0 THEN 'col1' END, i "
      "* 10, 7, "
      "8, 1, 2, i % 2, 'fav', CASE WHEN i % 7 = 0 THEN 123 END, CASE WHEN i % 11 = 0 THEN 'gone' END, '{}', "
      "'image' "
      "FROM n",
      {DbValue(int64_t{files})});
  // The `name` of col1 is local to the index: canonicalQueries leaves that column out, as it does
  // `meta_json` and `kind` of files. col2 has col1 as its parent.
  index.exec(
      "INSERT INTO collections (id, kind, key_wrapped_json, name_sealed, name_hlc, source_device_id, "
      "created_hlc, "
      "parent_id, cover_file_id, name) VALUES ('col1', 'album', '{\"n\":\"x\"}', 'ns', 'nh', NULL, 'ch', "
      "NULL, "
      "'f000001', 'plain'), ('col2', 'folder', '', '', '', 'dev9', 'ch2', 'col1', NULL, NULL)");
  // One live membership with a wrapped key and one removed without, so both the flag and the NULL
  // have to survive.
  index.exec(
      "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc, removed) VALUES "
      "('f000001', 'col1', '{\"k\":1}', 'h1', 0), ('f000002', 'col1', NULL, 'h2', 1)");
  // The column and the `h` inside the text hold the same stamp; change them together.
  index.exec("INSERT INTO unknown_ops (hlc, type, op_json) VALUES (?, 'futureKind', ?)",
             {DbValue(stampAt(kStartMs + 1)),
              DbValue("{\"t\":\"futureKind\",\"h\":\"" + stampAt(kStartMs + 1) + "\",\"x\":[1,2]}")});
  // The row with the malformed stamp is filtered out by canonicalQueries, so three rows here give
  // two lines in a dump.
  index.exec(
      "INSERT INTO file_stores (file_id, store_id, present, hlc) VALUES ('f000001', 's1', 1, ?), "
      "('f000001', 's2', 0, ?), ('f000002', 's1', 1, 'not a stamp')",
      {DbValue(stampAt(kStartMs + 2)), DbValue(stampAt(kStartMs + 3))});
  // The scope 'other' is likewise filtered out: three rules, two lines.
  index.exec(
      "INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('collection', 'col1', 's1,s2', "
      "?), "
      "('file', 'f000003', '', ?), ('other', 'x', 's1', ?)",
      {DbValue(stampAt(kStartMs + 4)), DbValue(stampAt(kStartMs + 5)), DbValue(stampAt(kStartMs + 6))});
  index.exec("INSERT INTO deleted_contents (fingerprint, deleted, hlc) VALUES ('fp1', 1, ?)",
             {DbValue(stampAt(kStartMs + 7))});
  index.exec(
      "INSERT INTO leaving_copies (file_id, store_id, since_ms, hlc) VALUES ('f000004', 's1', 55, ?), "
      "('f000005', 's2', NULL, ?)",
      {DbValue(stampAt(kStartMs + 8)), DbValue(stampAt(kStartMs + 9))});
  index.exec(
      "INSERT INTO device_revocations (target_id, revoker_id, hlc, seen_seq, batch_seq, target_key, "
      "target_signed_from) VALUES ('bad', 'src', ?, 4, NULL, 'a2V5', 2)",
      {DbValue(stampAt(kStartMs + 10))});
  index.exec("INSERT INTO library_settings (key, value, hlc) VALUES ('trashRetentionDays', '14', 'hs')");
  index.exec(
      "INSERT INTO persons (id, name_sealed, name_hlc, hidden, hidden_hlc, merged_into, merged_hlc, "
      "cover_face_id, cover_hlc) VALUES ('p1', 'pn', 'ph', 1, 'hh', NULL, '', 'face1', 'cv')");
  index.exec(
      "INSERT INTO face_assignments (face_id, person_id, hlc) VALUES ('face1', 'p1', 'fa'), "
      "('face2', NULL, 'fb')");
  index.exec(
      "INSERT INTO sync_cursors (device_id, last_key) VALUES ('src', 'ops/src/000000000009'), "
      "('other', 'ops/other/000000000004')");
  // Stored as given and not compared with the stamps above, the latest of which is at kStartMs +
  // 10.
  index.exec("INSERT INTO kv (key, value) VALUES ('newestAppliedHlc', ?)", {DbValue(newest)});
}

// The synchronised state of an index, table by table in key order, without columns that no snapshot
// carries: each table's name and the query that reads it.
inline const std::vector<std::pair<std::string, std::string>>& canonicalQueries() {
  // Each query orders its rows by key, so insertion order can't make two dumps differ. Files and
  // collections name their columns to leave the local ones out; with SELECT * a column added to
  // the table shows up by itself. The `kv` table is absent, so the newest stamp has to be checked
  // separately.
  static const std::vector<std::pair<std::string, std::string>> queries = {
      {"files",
       "SELECT id, created_hlc, meta_sealed, meta_hlc, primary_collection_id, original_bytes, thumb_s_bytes, "
       "thumb_l_bytes, file_enc_version, blob_enc_version, favorite, favorite_hlc, archived, archived_hlc, "
       "hidden, "
       "hidden_hlc, trashed_ms, trash_hlc, deleted_hlc FROM files ORDER BY id"},
      {"collections",
       "SELECT id, kind, key_wrapped_json, name_sealed, name_hlc, source_device_id, created_hlc, "
       "deleted_hlc, "
       "parent_id, parent_hlc, cover_file_id, cover_hlc FROM collections ORDER BY id"},
      {"file_collections", "SELECT * FROM file_collections ORDER BY file_id, collection_id"},
      {"unknown_ops", "SELECT * FROM unknown_ops ORDER BY hlc"},
      {"file_stores", "SELECT * FROM file_stores WHERE hlc <> 'not a stamp' ORDER BY file_id, store_id"},
      {"placement_rules",
       "SELECT * FROM placement_rules WHERE scope IN ('collection', 'file') ORDER BY scope, target_id"},
      {"deleted_contents", "SELECT * FROM deleted_contents ORDER BY fingerprint"},
      {"leaving_copies", "SELECT * FROM leaving_copies ORDER BY file_id, store_id"},
      {"device_revocations", "SELECT * FROM device_revocations ORDER BY target_id, revoker_id, hlc"},
      {"library_settings", "SELECT * FROM library_settings ORDER BY key"},
      {"persons", "SELECT * FROM persons ORDER BY id"},
      {"face_assignments", "SELECT * FROM face_assignments ORDER BY face_id"},
      {"sync_cursors", "SELECT * FROM sync_cursors ORDER BY device_id"}};
  return queries;
}

// The synchronised state of an index as text, a line a row.
inline std::vector<std::string> canonicalDump(db::fixtures::TestIndex& index) {
  std::vector<std::string> lines;
  index->call([&](DbContext& context) {
    for (const auto& [table, sql] : canonicalQueries())
      for (const auto& row : context.select(sql)) {
        std::string line = table + ":";
        for (const auto& value : row.values()) {
          // A value that is neither text nor integer prints as null. The first seeded file starts
          // "files:|f000000|c0|sealed0|m0|col1|0|7|8".
          if (auto* text = std::get_if<std::string>(&value))
            line += "|" + *text;
          else if (auto* number = std::get_if<int64_t>(&value))
            line += "|" + std::to_string(*number);
          else
            line += "|null";
        }
        lines.push_back(line);
      }
  });
  return lines;
}

// As many as canonicalDump's lines, counted by the index without reading the rows out.
inline int64_t canonicalRowCount(db::fixtures::TestIndex& index) {
  int64_t rows = 0;
  index->call([&](DbContext& context) {
    // Wrapping the same query keeps its filters, which is why the sum matches the dump. count(*)
    // gives one row even for an empty table, so front() has a row to read.
    for (const auto& query : canonicalQueries())
      rows += std::get<int64_t>(context.select("SELECT count(*) FROM (" + query.second + ")").front().at(0));
  });
  return rows;
}

}  // namespace ombrel::sync::fakes
