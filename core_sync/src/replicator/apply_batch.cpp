/*
 * Applies one batch of ops to the index in a single transaction that also moves the writer's
 * cursor, so both are recorded or neither is. Files the index has never seen take a short path:
 * their ops are collected in a buffer and written as plain inserts, while the other ops go through
 * the merging apply one by one. The buffer is flushed before each merging op, which keeps the
 * effects in list order. The answer is the number of ops that changed the index.
 */
#include <map>
#include <set>
#include <unordered_map>

#include "core_base/src/base64.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/replicator/index_rows.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/src/replicator/sealed_metadata.h"

namespace ombrel::sync {
namespace {

using db::DbValue;

// A batch key "ops/<device>/<12 digits>": the writing device and the sequence.
struct ParsedKey {
  std::string deviceId;
  int64_t seq = 0;
};

// Accepts exactly two slashes, a non-empty device and twelve digits: "ops/d1/000000000042" gives
// d1 and 42, while "ops/d1/42" gives nullopt.
std::optional<ParsedKey> parseBatchKey(const std::string& key) {
  auto first = key.find('/');
  if (first == std::string::npos) return std::nullopt;
  auto second = key.find('/', first + 1);
  if (second == std::string::npos || key.find('/', second + 1) != std::string::npos) return std::nullopt;
  if (key.substr(0, first) != "ops") return std::nullopt;
  std::string device = key.substr(first + 1, second - first - 1);
  std::string digits = key.substr(second + 1);
  if (device.empty() || digits.size() != 12) return std::nullopt;
  int64_t seq = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Twelve digits reach at most 999999999999, so this cannot overflow.
    seq = seq * 10 + (c - '0');
  }
  return ParsedKey{device, seq};
}

// The ids of files whose only file op in the batch is their fileAdded and that the index has never seen:
// they skip the per-op merge and are inserted directly.
std::set<std::string> freshFileIds(db::DbContext& context, const std::vector<OpPtr>& ops) {
  // Counts the file ops for each id, so a file that is added and then changed in the same batch
  // reaches 2 and is left to the merge, as is one added twice.
  std::unordered_map<std::string, int> fileOps;
  for (const auto& op : ops)
    if (auto* fileOp = dynamic_cast<const FileOp*>(op.get())) ++fileOps[fileOp->fileId];
  std::vector<std::string> candidates;
  for (const auto& op : ops)
    if (auto* added = dynamic_cast<const FileAdded*>(op.get()); added && fileOps[added->fileId] == 1)
      candidates.push_back(added->fileId);
  std::set<std::string> fresh(candidates.begin(), candidates.end());
  // The ids are queried in chunks because a statement takes a limited number of bound parameters.
  for (const auto& chunk : db::chunksOf(candidates)) {
    std::vector<DbValue> ids(chunk.begin(), chunk.end());
    const std::string in = "(" + db::placeholders(ids.size()) + ")";
    for (const auto& row : context.select("SELECT \"id\" FROM \"files\" WHERE \"id\" IN " + in, ids))
      fresh.erase(db::convertText(row["id"]));
    // A membership op can arrive before its file and leave a row here with no row in files. Such a
    // file must be merged, since the plain insert would ignore the stamp and key already stored.
    for (const auto& row : context.select(
             "SELECT DISTINCT \"file_id\" FROM \"file_collections\" WHERE \"file_id\" IN " + in, ids))
      fresh.erase(db::convertText(row["file_id"]));
  }
  return fresh;
}

struct FreshFile {
  // Points into the ops of the batch, which has to outlive the buffer.
  const FileAdded* op;
  // Empty when the metadata could not be opened; the file is then written with its sealed text
  // alone.
  std::optional<db::ColumnMap> meta;
};

// Writes the rows applyFileAdded would write for a file the index does not know.
void flushFreshFiles(db::DbContext& context, std::vector<FreshFile>& buffer) {
  for (const auto& entry : buffer) {
    const FileAdded& op = *entry.op;
    const std::string hlc = op.hlc.toString();
    context.execute(
        "INSERT INTO \"files\" (\"id\", \"created_hlc\", \"meta_hlc\", \"meta_sealed\", "
        "\"primary_collection_id\", "
        "\"original_bytes\", \"thumb_s_bytes\", \"thumb_l_bytes\", \"file_enc_version\", "
        "\"blob_enc_version\") "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {DbValue(op.fileId), DbValue(hlc), DbValue(hlc), DbValue(op.meta), DbValue(op.collectionId),
         DbValue(op.originalBytes), DbValue(op.thumbSBytes), DbValue(op.thumbLBytes),
         DbValue(op.fileEncVersion), DbValue(op.blobEncVersion)});
    // Without a wrapped key the column stays NULL, and a later membership op that carries the key
    // can fill it.
    auto key = rows::wrappedKeyText(op.fileKeyByCollectionKey);
    context.execute(
        "INSERT INTO \"file_collections\" (\"file_id\", \"collection_id\", \"file_key_wrapped_json\", "
        "\"hlc\", "
        "\"removed\") VALUES (?, ?, ?, ?, 0)",
        {DbValue(op.fileId), DbValue(op.collectionId), key ? DbValue(*key) : DbValue{}, DbValue(hlc)});
    if (entry.meta) rows::updateFile(context, op.fileId, *entry.meta);
  }
  buffer.clear();
}

}  // namespace

int64_t IndexReplicator::applyBatch(const OpBatch& batch, const std::string& objectKey) {
  return db_.call([&](db::DbContext& context) { return applyBatch(context, batch, objectKey); });
}

int64_t IndexReplicator::applyBatch(db::DbContext& context, const OpBatch& batch,
                                    const std::string& objectKey) {
  auto parsed = parseBatchKey(objectKey);
  // The object key decides who the writer is; the batch's own device id is used only when the key
  // does not parse, and then there is no sequence either.
  const std::string writer = parsed ? parsed->deviceId : batch.deviceId;
  const std::optional<int64_t> batchSeq = parsed ? std::optional<int64_t>(parsed->seq) : std::nullopt;
  return context.transaction([&] {
    // Decided once before any op is applied, so it describes the index as it stood before this
    // batch.
    const std::set<std::string> fresh = freshFileIds(context, batch.ops);
    std::vector<FreshFile> buffer;
    // Collection keys live only between two ops that are not fresh files, so they never come from a row an
    // applied op changed; each album's key is unwrapped once per run.
    MetaKeys keys(crypto_);
    int64_t count = 0;
    std::optional<Hlc> newest;
    for (const auto& op : batch.ops) {
      auto* added = dynamic_cast<const FileAdded*>(op.get());
      if (added && fresh.count(added->fileId)) {
        std::optional<const crypto::GuardedKey*> key = keys.known(added->collectionId);
        // An empty optional means the album has not been looked up in this run. A null pointer
        // inside it means it was, with no usable key, so the row is not read again for the next
        // file.
        if (!key) {
          auto row = rows::collectionById(context, db_, added->collectionId);
          key = keys.collectionKey(added->collectionId, row ? row->keyWrappedJson() : std::string());
        }
        std::optional<db::ColumnMap> meta;
        // Each missing piece merely leaves the metadata unopened: the file is still buffered and
        // counted.
        if (!added->meta.empty() && !added->fileKeyByCollectionKey.empty() && *key)
          if (auto sealed = base64Decode(added->meta))
            meta = keys.open(added->fileId, *sealed, added->fileKeyByCollectionKey, **key);
        buffer.push_back(FreshFile{added, std::move(meta)});
        ++count;
      } else {
        // The op below may concern a collection or row that the buffered files touch, so they have
        // to be in the index first.
        flushFreshFiles(context, buffer);
        keys.forgetCollections();
        bool changed;
        if (auto* revoked = dynamic_cast<const DeviceRevoked*>(op.get())) {
          // The verified batch names the revoker and the sequence, whatever the op itself claims.
          db::RevocationNote note;
          note.hlc = op->hlc.toString();
          note.revokerId = writer;
          note.seenSeq = revoked->seenSeq;
          note.targetId = revoked->deviceId;
          note.targetKey = revoked->targetKey;
          note.targetSignedFrom = revoked->targetSignedFrom;
          note.batchSeq = batchSeq;
          changed = db::recordRevocation(context, db_, note);
        } else {
          changed = apply(context, *op);
        }
        if (changed) ++count;
      }
      // Ops that changed nothing count here too, and the stamps are compared because list order
      // need not be stamp order.
      if (!newest || op->hlc > *newest) newest = op->hlc;
    }
    // Writes the run of fresh files that ends the batch, which no later op has flushed.
    flushFreshFiles(context, buffer);
    // The stored key is replaced without a comparison, so a writer's batches have to be applied in
    // sequence order. Should anything here throw, the cursor stays where it was and the batch can
    // be applied again.
    context.execute(
        "INSERT INTO \"sync_cursors\" (\"device_id\", \"last_key\") VALUES (?, ?) ON CONFLICT "
        "(\"device_id\") DO "
        "UPDATE SET \"last_key\" = excluded.\"last_key\"",
        {DbValue(writer), DbValue(objectKey)});
    recordApplied(context, count, newest);
    return count;
  });
}

}  // namespace ombrel::sync
