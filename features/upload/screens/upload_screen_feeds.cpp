/*
 * Watches the index for import summaries and review counts and passes both to the details model.
 * Summaries are first posted to the thread of `context_`; counts are compared with the last pair
 * before they go on. The model is held through a QPointer, so results that come after its end are
 * dropped.
 */
#include "features/upload/screens/upload_screen_feeds.h"

#include <QMetaObject>
#include <QPointer>

#include "core/log/log.h"
#include "core_sync/src/db/deleted_content_queries.h"
#include "core_sync/src/db/upload_operation_queries.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

const ScopedLog kFeedsLog("upload.operations");
constexpr auto kGap = 2s;

}  // namespace

UploadScreenFeeds::UploadScreenFeeds(sync::db::LibraryDb& db, Clock& clock, UploadDetailsModel& details,
                                     std::function<void(ReviewCounts)> onCounts)
    : context_(std::make_unique<QObject>()) {
  QPointer<UploadDetailsModel> model = &details;
  QObject* context = context_.get();
  // The summaries arrive on the database thread; the model takes them on its own.
  operations_ = std::make_unique<sync::db::PacedSubscription>(sync::db::watchOperationSummaries(
      db, clock, kGap,
      [context, model](const std::vector<UploadOperationSummary>& summaries) {
        // The summaries are copied because the call may run after this callback returns. If
        // `context` is destroyed first, the queued call is dropped.
        QMetaObject::invokeMethod(context, [model, summaries] {
          if (model) model->setOperations(summaries);
        });
      },
      [](std::exception_ptr) { kFeedsLog.d("reading the imports failed"); }));

  ThrottleOptions<sync::db::UploadReviewCounts> options;
  options.minGap = [](const sync::db::UploadReviewCounts&) { return std::chrono::milliseconds(kGap); };
  options.clock = &clock;
  counts_ = throttledQuery<sync::db::UploadReviewCounts>(
      db, sync::db::kUploadReviewCountTables,
      [](sync::db::DbContext& c) { return sync::db::uploadReviewCounts(c); },
      [this, model, onCounts = std::move(onCounts)](const sync::db::UploadReviewCounts& value) {
        const ReviewCounts counts{.checking = value.checking, .waiting = value.waiting};
        // Only a change is passed on.
        if (lastCounts_ == counts) return;
        lastCounts_ = counts;
        if (model) model->setReviewCounts(counts);
        if (onCounts) onCounts(counts);
      },
      {}, options);
}

UploadScreenFeeds::~UploadScreenFeeds() {
  // The sources stop before `context_` goes, because the summaries' callback holds it as a raw
  // pointer.
  counts_.cancel();
  operations_.reset();
  context_.reset();
}

}  // namespace ombrel
