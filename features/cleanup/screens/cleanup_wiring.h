#pragma once

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {
class ChannelRegistry;
}

namespace ombrel::cleanup {

class CheckFilesController;
class CheckFilesModel;
class CleanupReview;
class CleanupReviewModel;
class CleanupHubModel;
class RemovedHere;

// Check files and the review of removed originals joined to the live app: the engine over the library's
// index, the stores that hold each original, the host's Trash and the sync gate; the watched folders; the
// import's activity line; the session.
class CleanupWiring : public QObject {
 public:
  CleanupWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~CleanupWiring() override;

  CheckFilesController* checkFiles() const { return check_.get(); }
  CleanupReview* review() const { return review_.get(); }
  CleanupHubModel* hub() const { return hub_.get(); }

 private:
  struct Live;
  std::unique_ptr<Live> live_;
  std::unique_ptr<CheckFilesController> check_;
  std::unique_ptr<CheckFilesModel> checkModel_;
  std::unique_ptr<CleanupReview> review_;
  std::unique_ptr<CleanupReviewModel> reviewModel_;
  std::unique_ptr<RemovedHere> removedHere_;
  std::unique_ptr<CleanupHubModel> hub_;
};

}  // namespace ombrel::cleanup
