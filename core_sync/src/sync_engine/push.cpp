/*
 * Sends the unsent outbox rows to this device's own log in the bucket, as numbered batches that
 * are sealed and, from the pinned number on, signed. `pushInRound` settles the signing key, checks
 * for revocation, finds the first free number, then uploads and records one batch at a time. The
 * index is updated only after the store has taken a batch, and `ownSeqTried` covers the time in
 * between. The head is written last, so it names no batch that is not yet in the log.
 */
#include <algorithm>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/oplog/revocations.h"
#include "core_sync/src/sync_engine/engine_util.h"
#include "core_sync/src/sync_engine/snapshot_common.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel::sync {

namespace {

using engine::viewOf;

// Conflicts on one batch's key before the push gives up for this round.
constexpr int kMaxConflicts = 4;

}  // namespace

// Takes the higher of the stored number and the own cursor: with 5 stored and a cursor at batch 7
// the answer is 7. A cursor that does not parse is ignored.
int64_t SyncEngine::lastOwnSeq() {
  int64_t last = db::readKvInt(db_, "lastOwnSeq", 0);
  if (auto cursor = db::syncCursorOf(db_, deviceId_))
    if (auto parsed = parseOpKey(*cursor)) last = std::max(last, parsed->second);
  return last;
}

std::vector<std::vector<db::OutboxRow>> SyncEngine::outboxBatches(
    const std::vector<db::OutboxRow>& rows) const {
  std::vector<std::vector<db::OutboxRow>> groups;
  std::vector<db::OutboxRow> group;
  size_t running = 0;
  for (const auto& row : rows) {
    size_t size = row.opJson().size() + 1;
    // A row too large for the limit still goes out, alone in its batch. With a limit of 100 bytes,
    // rows counted as 60, 50 and 200 make three batches, since 60 + 50 and 50 + 200 both exceed
    // it.
    if (!group.empty() &&
        (group.size() >= tuning_.pushBatchMaxOps || running + size > tuning_.pushBatchMaxBytes)) {
      groups.push_back(std::move(group));
      // A moved-from vector has no guaranteed content, so it is emptied before it is used again.
      group.clear();
      running = 0;
    }
    group.push_back(row);
    running += size;
  }
  if (!group.empty()) groups.push_back(std::move(group));
  return groups;
}

// Rows whose JSON is not an object are left out, so there may be fewer ops than rows. Text that
// does not parse throws.
std::vector<OpPtr> SyncEngine::opsOfRows(const std::vector<db::OutboxRow>& rows) {
  std::vector<OpPtr> ops;
  ops.reserve(rows.size());
  for (const auto& row : rows) {
    auto json = parseJson(row.opJson());
    if (!json) throw storage::FormatError("malformed outbox op");
    if (!json->is_object()) continue;
    ops.push_back(OpCodec::decode(*json));
  }
  return ops;
}

Bytes SyncEngine::batchBytes(const OpBatch& batch) {
  if (signing_ && !signer_) publishSigningKey();
  if (signer_) {
    auto pin = pinOf(deviceId_);
    // The pin says where signing starts: with `signedFromSeq` 8, batch 7 goes out plain as version
    // 1 and batch 8 signed as version 2.
    if (pin && pin->signedFromSeq && batch.seq >= *pin->signedFromSeq) {
      OpBatch signedBatch = batch;
      signedBatch.v = 2;
      return signOpLine(signedBatch.toJson(), signedBatch.key(), *signer_);
    }
  }
  OpBatch plain = batch;
  plain.v = 1;
  std::string text = compactJson(plain.toJson());
  return Bytes(text.begin(), text.end());
}

SyncReport SyncEngine::pushInRound() {
  recordIdentity();
  SyncReport report;
  std::vector<db::OutboxRow> rows = db::unsentOutbox(db_);
  if (rows.empty()) return report;
  if (signing_) {
    // Any signing problem ends the push before a batch is sent, and the rows stay in the outbox
    // for a later round. An unavailable key adds no problem line.
    try {
      publishSigningKey();
    } catch (const storage::StoreException& failure) {
      report.errors.push_back("push: " + failure.brief());
      return report;
    } catch (const SigningKeyChanged&) {
      report.errors.push_back("push: signing key changed");
      return report;
    } catch (const SigningUnavailable&) {
      return report;
    } catch (const std::logic_error&) {
      throw;
    } catch (const std::exception&) {
      engine::rethrowIfFatal(std::current_exception());
      report.errors.push_back("push: signing key unavailable");
      return report;
    }
  }
  // A revoked device keeps its changes to itself.
  if (revocationState().isRevoked(deviceId_)) return report;

  int64_t last = lastOwnSeq();
  // Numbers tried since the last acknowledged batch may hold a batch whose answer was lost, or half an
  // object, and the janitor may delete such a batch once a newer one of this device covers it: by then the
  // others' cursors are past it, and new ops under that number would reach nobody. The push starts above
  // the highest tried number that holds an object; the janitor never deletes a device's newest batch, so
  // no lower tried number can have been passed. A tried number that holds nothing is used again, so that
  // the log has no holes.
  int64_t tried = db::readKvInt(db_, "ownSeqTried", 0);
  int64_t start = last;
  try {
    // With `last` 5, `tried` 8 and an object only at 6, this asks for 8, 7 and 6 and stops there;
    // the first new batch becomes 7.
    for (int64_t seq = tried; seq > last; --seq)
      if (store_.head(opBatchKey(deviceId_, seq))) {
        start = seq;
        break;
      }
  } catch (const storage::StoreException& failure) {
    report.errors.push_back("push: " + failure.brief());
    return report;
  }
  auto groups = outboxBatches(rows);
  tally_.batchesPushed = 0;
  tally_.batchesToPush = static_cast<int64_t>(groups.size());
  tally_.opsToPush = static_cast<int64_t>(rows.size());
  reportPhase(SyncPhase::pushing);
  bool probed = false;

  for (const auto& group : groups) {
    std::vector<OpPtr> ops = opsOfRows(group);
    int64_t seq = std::max(last, start) + 1;
    int conflicts = 0;
    std::string key;
    try {
      while (true) {
        key = opBatchKey(deviceId_, seq);
        // Rebuilt and sealed on each attempt, because the number is part of the batch and the key
        // is part of the seal.
        OpBatch batch = OpBatch::forPush(deviceId_, seq, nowMs(), ops);
        Bytes sealed = crypto_.sealOpLog(batchBytes(batch), key);
        // Stored before the upload: if the process dies or the answer is lost, the next push still
        // knows that this number may be taken.
        if (seq > tried) {
          db_.putKv("ownSeqTried", std::to_string(seq));
          tried = seq;
        }
        try {
          storage::PutOptions options;
          // The store refuses the upload when the key already holds an object, so an earlier batch
          // is never overwritten.
          options.ifNoneMatch = true;
          store_.put(key, sealed, options);
          break;
        } catch (const storage::PreconditionFailed&) {
          if (++conflicts > kMaxConflicts) throw;
          // The first conflict looks up the end of the log, later ones step by one: 6 refused with
          // the end at 9 leads to 10, and if that is refused, to 11.
          int64_t tip = conflicts == 1 ? ownLogTip(last) : seq;
          seq = std::max(seq, tip) + 1;
        } catch (const storage::UnsupportedCondition&) {
          // This store cannot refuse a taken key, so the end of the log is looked up instead, once
          // per push, before the unconditional upload.
          if (!probed) {
            int64_t tip = ownLogTip(last);
            probed = true;
            if (tip >= seq) {
              seq = tip + 1;
              continue;
            }
          }
          store_.put(key, sealed);
          break;
        }
      }
    } catch (const storage::StoreException& failure) {
      report.errors.push_back("push: " + failure.brief());
      // Batches taken before the failure are already recorded, so the head still moves up to the
      // last of them.
      if (report.pushed > 0) writeHead(last);
      return report;
    }

    bool revokes = false;
    // One transaction, so a crash cannot leave rows marked as sent while the number, the cursor or
    // a revocation lags behind.
    db_.call([&](db::DbContext& context) {
      context.transaction([&] {
        std::vector<int64_t> ids;
        for (const auto& row : group)
          ids.push_back(row.id());
        for (const auto& chunk : db::chunksOf(ids)) {
          std::vector<db::DbValue> args{db::DbValue(seq)};
          std::string marks;
          for (int64_t id : chunk) {
            args.emplace_back(id);
            marks += marks.empty() ? "?" : ", ?";
          }
          context.execute("UPDATE \"outbox\" SET \"uploaded_seq\" = ? WHERE \"id\" IN (" + marks + ")", args);
        }
        putKvIn(context, "lastOwnSeq", std::to_string(seq));
        putKvIn(
            context, "ownOpsSinceSnapshot",
            std::to_string(kvIntIn(context, "ownOpsSinceSnapshot", 0) + static_cast<int64_t>(ops.size())));
        auto cursor = context.select("SELECT \"last_key\" FROM \"sync_cursors\" WHERE \"device_id\" = ?",
                                     {db::DbValue(deviceId_)});
        // The cursor only moves forward; keys are compared as text.
        if (cursor.empty() || db::convertText(cursor.front()["last_key"]) < key)
          context.execute(
              "INSERT INTO \"sync_cursors\" (\"device_id\", \"last_key\") VALUES (?, ?) ON CONFLICT "
              "(\"device_id\") DO UPDATE SET \"last_key\" = excluded.\"last_key\"",
              {db::DbValue(deviceId_), db::DbValue(key)});
        for (const auto& op : ops) {
          if (const auto* revoked = dynamic_cast<const DeviceRevoked*>(op.get())) {
            db::recordRevocation(context, db_, revocationFromBatch(*revoked, deviceId_, seq));
            revokes = true;
          }
        }
      });
    });
    // Dropped after the commit, so the next reading of the revocations finds the new one.
    if (revokes) clearRevocationCache();
    report.pushed += 1;
    tally_.batchesPushed = report.pushed;
    reportPhase(SyncPhase::pushing);
    last = seq;
  }
  writeHead(last);
  return report;
}

}  // namespace ombrel::sync
