#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/deleted_content_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel {

using sync::db::UploadReviewRow;

struct ApproveResult {
  int64_t count = 0;
  // Uploads are paused: the rows wait until the person resumes.
  bool paused = false;
};

// The review's reads and actions, off the UI thread; answers come back on it.
class UploadReviewActions {
 public:
  virtual ~UploadReviewActions() = default;
  // Releases rows whose content the library has, or had and deleted; gives how many.
  virtual void settle(std::function<void(int64_t)> done, std::function<void(std::exception_ptr)> failed) = 0;
  virtual void rows(std::function<void(std::vector<UploadReviewRow>)> done,
                    std::function<void(std::exception_ptr)> failed) = 0;
  virtual void approve(std::vector<int64_t> ids, std::function<void(ApproveResult)> done,
                       std::function<void(std::exception_ptr)> failed) = 0;
  // Keeps the rows' sources out of the library and removes the rows; gives how many went.
  virtual void leaveOut(std::vector<UploadReviewRow> rows, std::function<void(int64_t)> done,
                        std::function<void(std::exception_ptr)> failed) = 0;
};

// Removes queue rows, in-flight ones included; gives how many went.
class UploadRowCanceller {
 public:
  virtual ~UploadRowCanceller() = default;
  virtual void cancel(std::vector<int64_t> rowIds, std::function<void(int64_t)> done,
                      std::function<void(std::exception_ptr)> failed) = 0;
};

using sync::db::resolveUploadReviews;
using sync::db::ReviewFingerprints;

// The review actions on the open index. `drain` starts the upload worker after an approval while uploads
// are not paused; `canceller` removes left-out rows.
class IndexReviewActions final : public UploadReviewActions {
 public:
  IndexReviewActions(std::shared_ptr<sync::db::LibraryDb> db, ReviewFingerprints fingerprints,
                     std::function<void()> drain, UploadRowCanceller& canceller,
                     std::function<int64_t()> nowMs);
  void settle(std::function<void(int64_t)> done, std::function<void(std::exception_ptr)> failed) override;
  void rows(std::function<void(std::vector<UploadReviewRow>)> done,
            std::function<void(std::exception_ptr)> failed) override;
  void approve(std::vector<int64_t> ids, std::function<void(ApproveResult)> done,
               std::function<void(std::exception_ptr)> failed) override;
  void leaveOut(std::vector<UploadReviewRow> rows, std::function<void(int64_t)> done,
                std::function<void(std::exception_ptr)> failed) override;

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
  ReviewFingerprints fingerprints_;
  std::function<void()> drain_;
  UploadRowCanceller& canceller_;
  std::function<int64_t()> nowMs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
