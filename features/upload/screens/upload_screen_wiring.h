#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "core/container/provider_container.h"
#include "features/upload/screens/upload_status_bar.h"

namespace ombrel {

class NotInLibraryModel;
class UploadDetailsModel;
class UploadStatusBarModel;

// The one-line text of an upload failure code: the title the failed-uploads page gives it, else the code.
std::string failureSummary(const std::string& code, const std::string& place);

// Joins the upload screens to the live app: while a library is unlocked, the status bar's and the activity
// view's models run over the container's upload status, index, worker and canceller, and the screens find
// them by name ("UploadStatusBar", "UploadDetailsScreen", and "NotInLibraryScreen" once the review opens).
// They go as soon as the session leaves Unlocked, before the index closes.
class UploadScreenWiring : public QObject {
  Q_OBJECT

 public:
  explicit UploadScreenWiring(ProviderContainer& container, QObject* parent = nullptr);
  ~UploadScreenWiring() override;

  // The live models; null while no library is unlocked (the review's until it is first opened).
  UploadStatusBarModel* bar() const;
  UploadDetailsModel* details() const;
  NotInLibraryModel* review() const;
  // The sync's line for the status bar; kept for a bar made anew.
  void setSync(std::optional<SyncBarView> sync);

 private:
  struct Live;
  void follow(bool unlocked);
  void build();
  void tearDown();
  void openReview();

  ProviderContainer& container_;
  Subscription session_;
  bool unlocked_ = false;
  std::optional<SyncBarView> sync_;
  std::unique_ptr<Live> live_;
};

}  // namespace ombrel
