/*
 * Judges operation batches against the signing key pinned for their device, and uses that
 * judgement to find the top of this device's own log in the store. Pins come from the devices rows
 * and are cached in pins_. ownLogTip walks the listed sequences downwards and has isOwnBatch fetch
 * and judge each one until a batch is accepted.
 */
#include <algorithm>

#include "core_base/src/base64.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/sync_engine/engine_util.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel::sync {

namespace {

// Candidates tried from the top of this device's own log before the log counts as taken over.
constexpr int kOwnTipTries = 17;

}  // namespace

std::optional<Pin> SyncEngine::pinOf(const std::string& deviceId) {
  auto cached = pins_.find(deviceId);
  if (cached != pins_.end()) return cached->second;
  std::optional<Pin> pin;
  auto row = db::deviceById(db_, deviceId);
  if (row && row->signKey() && !row->signKey()->empty()) {
    if (auto key = base64Decode(*row->signKey())) pin = Pin{*key, row->signedFromSeq(), row->signedSince()};
  }
  // The absence of a key is cached too, so a key added to the row later is seen only once this
  // entry has left pins_.
  pins_[deviceId] = pin;
  return pin;
}

BatchJudgement SyncEngine::judge(const std::string& deviceId, const std::string& objectKey, ByteView opened) {
  auto signingPin = [&]() -> std::optional<SigningPin> {
    auto pin = pinOf(deviceId);
    if (!pin) return std::nullopt;
    return SigningPin{pin->key, pin->signedFromSeq};
  };
  bool pinned = pinOf(deviceId).has_value();
  BatchJudgement judgement = judgeBatch(objectKey, opened, signingPin());
  // Only a wait without a pin is worth a second try. If the device still has no pin afterwards,
  // the first judgement stands.
  if (judgement.verdict == BatchVerdict::wait && !pinned) {
    ensureDeviceKnown(deviceId);
    if (pinOf(deviceId)) judgement = judgeBatch(objectKey, opened, signingPin());
  }
  return judgement;
}

bool SyncEngine::isOwnBatch(int64_t seq) {
  std::string key = opBatchKey(deviceId_, seq);
  try {
    Bytes opened = crypto_.openOpLog(store_.get(key), key);
    return judge(deviceId_, key, opened).verdict == BatchVerdict::accept;
  } catch (const storage::ObjectNotFound&) {
    return false;
  } catch (const storage::StoreException&) {
    // A store failure says nothing about who wrote the batch, so it goes up and is not counted as
    // a foreign batch.
    throw;
  } catch (...) {
    engine::rethrowIfFatal(std::current_exception());
    return false;
  }
}

// With `after` 5 and batches 6, 7 and 8 listed, of which 8 is not accepted, the result is 7. If
// none is accepted the result is 5, unless 17 were tried, which throws.
int64_t SyncEngine::ownLogTip(int64_t after) {
  std::optional<std::string> startAfter;
  if (after >= 1) startAfter = opBatchKey(deviceId_, after);
  std::vector<int64_t> seqs;
  for (const auto& object : listAllObjects(store_, "ops/" + deviceId_ + "/", startAfter)) {
    auto parsed = parseOpKey(object.key);
    if (parsed && parsed->first == deviceId_ && parsed->second > after) seqs.push_back(parsed->second);
  }
  std::sort(seqs.rbegin(), seqs.rend());
  int tried = 0;
  for (int64_t seq : seqs) {
    if (tried == kOwnTipTries) break;
    ++tried;
    if (isOwnBatch(seq)) return seq;
  }
  if (tried == kOwnTipTries) throw storage::StoreException("own log lists batches that are not its own");
  return after;
}

void SyncEngine::countRefusedBatch(db::DbContext& context, const std::string& deviceId) {
  context.execute("UPDATE \"devices\" SET \"refused_batches\" = \"refused_batches\" + 1 WHERE \"id\" = ?",
                  {db::DbValue(deviceId)});
}

void SyncEngine::countRefusedRecord(db::DbContext& context, const std::string& deviceId) {
  context.execute("UPDATE \"devices\" SET \"refused_records\" = \"refused_records\" + 1 WHERE \"id\" = ?",
                  {db::DbValue(deviceId)});
}

}  // namespace ombrel::sync
