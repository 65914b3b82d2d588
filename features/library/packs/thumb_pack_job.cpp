/*
 * Drives pack upkeep as a loop on the calling thread, where each cycle returns the pause before
 * the next one, or none to end. A cycle takes in due indexes, tries to write one new pack, and
 * turns to the hourly pass when there was nothing to write. Store errors are turned into growing
 * pauses here, so the helpers can simply throw.
 */
#include "features/library/packs/thumb_pack_job.h"

#include <algorithm>

#include "core_base/src/log.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/db_errors.h"
#include "features/library/packs/new_pack.h"
#include "features/library/packs/pack_sweep.h"
#include "features/library/packs/pack_upkeep.h"
#include "features/library/packs/thumb_index_refresh.h"

namespace ombrel::library {

ThumbPackJob::ThumbPackJob(sync::db::LibraryDb& db, storage::ObjectStore& store,
                           const sync::SyncCrypto& crypto, ThumbPackMap& map, WaitReason waitReason,
                           Clock& clock)
    : db_(db), store_(store), crypto_(crypto), map_(map), waitReason_(std::move(waitReason)), clock_(clock) {}

void ThumbPackJob::run() {
  while (!stopped_) {
    auto pause = runCycle();
    if (!pause) return;
    if (pause->count() > 0) clock_.sleepFor(*pause, &stopToken_);
  }
}

void ThumbPackJob::stop() {
  // The flag is set before the token is cancelled, so a loop woken from its sleep already sees it
  // and ends.
  stopped_ = true;
  stopToken_.cancel();
}

bool ThumbPackJob::canContinue() const {
  return !stopped_ && !waitReason_();
}

void ThumbPackJob::refreshIndexes() {
  refreshThumbIndexes(db_, store_, crypto_, map_, unknownVersions_, &stopped_);
}

void ThumbPackJob::refreshIndexesIfDue() {
  int64_t now = clock_.nowMs();
  if (lastIndexRefreshMs_ && now - *lastIndexRefreshMs_ < kIndexRefreshEveryMs) return;
  refreshIndexes();
  // Stamped after the refresh: one that throws stays due and is tried again in the next cycle.
  lastIndexRefreshMs_ = clock_.nowMs();
}

void ThumbPackJob::fullPassIfDue() {
  if (lastFullPassMs_ && clock_.nowMs() - *lastFullPassMs_ < kFullPassEveryMs) return;
  refreshIndexes();
  sweepThumbPacks(db_, store_, map_, clock_);
  mergeSmallPacks(
      db_, store_, crypto_, map_, [this] { return canContinue(); }, [this] { refreshIndexes(); });
  rewriteGarbagePacks(db_, store_, crypto_, map_, [this] { return canContinue(); });
  lastFullPassMs_ = clock_.nowMs();
}

std::chrono::seconds ThumbPackJob::backOff() {
  // Doubles from 60 s: the first failure waits 60 s, the eighth 7,680 s, and from the ninth the
  // 14,400 s cap holds. Capping the exponent at 12 keeps the shift in range however long the
  // failures last.
  int n = std::min(failures_, 12);
  ++failures_;
  return std::min(kPackIdlePause * (int64_t{1} << n), kPackMaxBackoff);
}

std::optional<std::chrono::seconds> ThumbPackJob::runCycle() {
  if (stopped_) return std::nullopt;
  try {
    refreshIndexesIfDue();
    if (waitReason_()) return kPackIdlePause;
    // A written pack asks for no pause, so a backlog is packed cycle after cycle before the full
    // pass gets its turn.
    if (writeNewPack(
            db_, store_, crypto_, map_, unfetchable_, [this] { return canContinue(); }, clock_)) {
      failures_ = 0;
      return std::chrono::seconds(0);
    }
    if (!waitReason_()) fullPassIfDue();
    failures_ = 0;
    return kPackIdlePause;
  } catch (const sync::db::LocalIndexClosed&) {
    return std::nullopt;
  } catch (const storage::StoreNetworkFailure&) {
    return backOff();
  } catch (const storage::StoreException& error) {
    logMessage(LogLevel::info, "packs",
               std::string("thumbnail packs wait for the bucket: ") + error.className());
    return backOff();
  } catch (const std::exception& error) {
    // An error that arrives after stop() ends the job quietly instead of being logged.
    if (stopped_) return std::nullopt;
    logMessage(LogLevel::warning, "packs", "thumbnail pack job hit an error", error.what());
    return kPackErrorPause;
  }
}

}  // namespace ombrel::library
