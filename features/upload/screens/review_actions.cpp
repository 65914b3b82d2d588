/*
 * Runs the review's index work on a worker and answers through deliver(), with either the result
 * or the failure. Each piece of work holds its own shared pointer to the index, so the index
 * outlives these actions until the work is done. An approval may then start a drain, while leaving
 * out goes on to the canceller as a second step.
 */
#include "features/upload/screens/review_actions.h"

#include <map>
#include <set>

#include "core/async/worker.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/deleted_content_queries.h"
#include "core_sync/src/db/library_db.h"
#include "features/upload/screens/deliver.h"

namespace ombrel {
using sync::db::DbContext;

// `canceller` is kept by reference and must outlive this object; `drain` may be empty and is then
// skipped.
IndexReviewActions::IndexReviewActions(std::shared_ptr<sync::db::LibraryDb> db,
                                       ReviewFingerprints fingerprints, std::function<void()> drain,
                                       UploadRowCanceller& canceller, std::function<int64_t()> nowMs)
    : db_(std::move(db)),
      fingerprints_(std::move(fingerprints)),
      drain_(std::move(drain)),
      canceller_(canceller),
      nowMs_(std::move(nowMs)) {}

void IndexReviewActions::settle(std::function<void(int64_t)> done,
                                std::function<void(std::exception_ptr)> failed) {
  // The capture calls nowMs_() on the caller's thread; the worker gets only the number.
  deliver(onWorker([db = db_, prints = fingerprints_, now = nowMs_()] {
            return resolveUploadReviews(*db, prints, now);
          }),
          std::move(done), std::move(failed));
}

void IndexReviewActions::rows(std::function<void(std::vector<UploadReviewRow>)> done,
                              std::function<void(std::exception_ptr)> failed) {
  deliver(onWorker([db = db_] { return sync::db::uploadReviewRows(*db); }), std::move(done),
          std::move(failed));
}

void IndexReviewActions::approve(std::vector<int64_t> ids, std::function<void(ApproveResult)> done,
                                 std::function<void(std::exception_ptr)> failed) {
  auto work = [db = db_, ids = std::move(ids), now = nowMs_()] {
    ApproveResult result;
    result.count = sync::db::releaseReviewRows(*db, ids, now);
    // Only the presence of the key counts: whatever its value, uploads are paused while it exists.
    result.paused = db->call([](DbContext& context) {
      return !context.select("SELECT 1 FROM kv WHERE key = 'uploadsPaused'").empty();
    });
    return result;
  };
  deliver(onWorker(std::move(work)),
          std::function<void(ApproveResult)>([drain = drain_, done = std::move(done)](ApproveResult result) {
            // With a count of 0, as when the rows were released earlier, there is nothing new to
            // drain.
            if (result.count > 0 && !result.paused && drain) drain();
            done(result);
          }),
          std::move(failed));
}

void IndexReviewActions::leaveOut(std::vector<UploadReviewRow> rows, std::function<void(int64_t)> done,
                                  std::function<void(std::exception_ptr)> failed) {
  // The ids are collected first because `rows` is moved into the work below.
  std::vector<int64_t> ids;
  for (const auto& r : rows)
    ids.push_back(r.row.id());
  // Recording goes before cancelling: if it fails, the rows are still in the queue, whereas the
  // other order could remove them with no record that they were left out. It returns true because
  // deliver() needs a value to hand on.
  auto record = [db = db_, rows = std::move(rows), now = nowMs_()] {
    sync::db::leaveOutReviewRows(*db, rows, now);
    return true;
  };
  deliver(onWorker(std::move(record)),
          std::function<void(bool)>([alive = std::weak_ptr<bool>(alive_), &canceller = canceller_, ids, done,
                                     failed](bool) mutable {
            // The actions went with the library while the rows were recorded.
            if (alive.expired()) return failed(std::make_exception_ptr(sync::db::LocalIndexClosed()));
            canceller.cancel(std::move(ids), std::move(done), std::move(failed));
          }),
          failed);
}

}  // namespace ombrel
