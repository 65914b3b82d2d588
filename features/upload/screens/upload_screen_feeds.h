#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "core/throttled_query/throttled_query.h"
#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/paced_watch.h"
#include "features/upload/screens/upload_details.h"

namespace ombrel {

// What the upload screens read of the index as it changes: the imports' summaries and the review counts,
// each at most every 2 s, delivered on the UI thread.
class UploadScreenFeeds {
 public:
  // `onCounts` also hears each new pair of review counts (the review screen listens there).
  UploadScreenFeeds(sync::db::LibraryDb& db, Clock& clock, UploadDetailsModel& details,
                    std::function<void(ReviewCounts)> onCounts = {});
  ~UploadScreenFeeds();

 private:
  std::unique_ptr<QObject> context_;
  std::unique_ptr<sync::db::PacedSubscription> operations_;
  ThrottledQuery counts_;
  std::optional<ReviewCounts> lastCounts_;
};

}  // namespace ombrel
