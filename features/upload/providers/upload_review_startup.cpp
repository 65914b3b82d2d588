#include "features/upload/providers/upload_review_startup.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_base/src/clock.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/deleted_content_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {
namespace {

const ScopedLog kReviewLog("upload.review");
std::atomic<int64_t> reviewStepsDone{0};

// What the blocking part of the step decided.
struct ReviewStartOutcome {
  bool drain = false;
};

sync::db::ReviewFingerprints reviewPrints(const KeysPtr& keys) {
  return [keys](const std::vector<std::string>& hashes) -> std::optional<std::vector<std::string>> {
    if (!keys) return std::nullopt;
    crypto::GuardedKey key = contentFingerprintKey(keys->masterKey());
    return std::optional(contentFingerprintsWithKey(key, hashes));
  };
}

QCoro::Task<> watchReviewDrain(std::shared_future<void> drain) {
  try {
    auto waiting = onWorker([drain] { drain.get(); });
    co_await std::move(waiting);
  } catch (...) {
    if (!sync::db::isIndexClosed(std::current_exception()))
      kReviewLog.w("checking photos for review failed", std::current_exception());
  }
}

// The fingerprints not yet recorded as deleted, distinct. With the record synced from another device or
// made by a run that stopped short, most of a large set is recorded already: one read of the record sorts
// them out, where the writer would look each up. A small set goes to the writer as it is.
std::vector<std::string> notRecordedYet(sync::db::LibraryDb& db,
                                        const std::vector<FingerprintText>& fingerprints) {
  // Views into the list: a set of copies would allocate once more for each.
  std::unordered_set<std::string_view> left;
  left.reserve(fingerprints.size());
  for (const auto& print : fingerprints)
    left.emplace(print.data(), print.size());
  if (left.size() > sync::db::kInListSlice)
    sync::db::recordedDeletedContents(db, [&](std::string_view stored) { left.erase(stored); });
  return std::vector<std::string>(left.begin(), left.end());
}

}  // namespace

bool isContentHashText(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<int64_t> backfillDeletedContent(sync::db::LibraryDb& db, const crypto::LibraryKeys* keys,
                                              sync::OpWriter& writer) {
  if (!keys) return std::nullopt;
  if (sync::db::getKv(db, kDeletedContentBackfilled)) return std::nullopt;
  // Content still in the library as another live photo is not gone: the query leaves it out.
  std::vector<ContentHashText> kept;
  sync::db::deletedContentHashes(db, [&](std::string_view hash) {
    // A malformed stored hash would only make a fingerprint that matches nothing.
    if (isContentHashText(hash)) std::copy(hash.begin(), hash.end(), kept.emplace_back().begin());
  });
  if (!kept.empty()) {
    std::vector<FingerprintText> fingerprints;
    {
      // Disposed as the block ends, on failure too.
      crypto::GuardedKey key = contentFingerprintKey(keys->masterKey());
      fingerprints = contentFingerprintTexts(key, kept);
    }
    const auto unrecorded = notRecordedYet(db, fingerprints);
    if (!unrecorded.empty()) writer.setDeletedContents(unrecorded, true);
    kReviewLog.i("kept " + std::to_string(kept.size()) + " deleted photos out of the library");
  }
  db.putKv(kDeletedContentBackfilled, "1");
  return int64_t(kept.size());
}

QCoro::Task<> prepareUploadReview(ReviewStartParts parts) {
  try {
    const int64_t now = SystemClock::instance().nowMs();
    auto preparing = onWorker([db = parts.db, keys = parts.keys, writer = parts.writer, now] {
      if (writer) backfillDeletedContent(*db, keys.get(), *writer);
      sync::db::resolveUploadReviews(*db, reviewPrints(keys), now);
      ReviewStartOutcome outcome;
      if (!sync::db::getKv(*db, "uploadsPaused")) return outcome;
      outcome.drain = !sync::db::reviewFlaggedQueueRows(*db, 1).empty();
      return outcome;
    });
    const ReviewStartOutcome outcome = co_await std::move(preparing);
    if (outcome.drain && parts.drain) watchReviewDrain(parts.drain());
  } catch (...) {
    if (!sync::db::isIndexClosed(std::current_exception()))
      kReviewLog.w("preparing the review of new photos failed", std::current_exception());
  }
  ++reviewStepsDone;
}

int64_t uploadReviewStepsDone() {
  return reviewStepsDone.load();
}

QCoro::Task<> prepareUploadReview(ProviderContainer& container) {
  ReviewStartParts parts;
  try {
    parts.db = container.read(databaseProvider);
    parts.keys = container.read(libraryKeysProvider);
    if (parts.keys) parts.writer = co_await container.future(opWriterProvider);
    ProviderContainer* box = &container;
    parts.drain = [box] { return box->read(uploadWorkerProvider)->drain(); };
  } catch (...) {
    if (sync::db::isIndexClosed(std::current_exception())) co_return;
    kReviewLog.w("preparing the review of new photos failed", std::current_exception());
    co_return;
  }
  co_await prepareUploadReview(std::move(parts));
}

}  // namespace ombrel
