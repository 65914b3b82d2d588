#pragma once

// The review of originals still on this computer whose library files were removed: loads the survey
// (generation-guarded, so overlapping loads publish once), runs the removal of what the user ticked (pairs
// go together or not at all), puts moved files back, and moves folders a run left empty. UI thread; the
// engine runs on the worker pool.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "features/cleanup/device/trash_extras.h"
#include "features/cleanup/review/review_state.h"
#include "features/library/cleanup/mac_originals.h"

namespace ombrel::cleanup {

// The engine as the review uses it; blocking, called on worker threads.
class ReviewRunner {
 public:
  virtual ~ReviewRunner() = default;
  virtual std::vector<FreeItem> listRemoved() const = 0;
  virtual FreeRunResult checkRemoved(const std::vector<FreeItem>& items,
                                     const ShouldStop& shouldStop) const = 0;
  virtual FreeRunResult moveRemoved(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                                    const OnProgress& onProgress) const = 0;
};

std::shared_ptr<ReviewRunner> reviewRunnerOf(std::shared_ptr<const FreeSpaceEngine> engine);

class CleanupReview : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    std::function<bool()> unlocked;
    // Throws while the library is locked.
    std::function<std::shared_ptr<ReviewRunner>()> engine;
    std::function<std::vector<library::OriginalsFolder>()> folders;
    std::function<QCoro::Task<>()> pushFirst;
    std::shared_ptr<TrashExtras> extras;
    std::function<QCoro::Task<>(std::string key)> deleteKv;
    std::function<void()> originalsChanged;
    // Follows what may change the survey: `changed` after each change while the handle is held.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
    const Clock* clock = nullptr;
  };

  explicit CleanupReview(Parts parts);
  ~CleanupReview() override;

  const ReviewState& state() const { return state_; }
  int64_t nowMs() const { return parts_.clock->nowMs(); }
  std::vector<FreeItem> shown() const { return state_.shown(nowMs()); }
  std::vector<FreeItem> selected() const { return state_.selected(nowMs()); }
  // Folder access the review holds for its next run, by bookmark id.
  const library::MacOriginals* held() const { return held_.get(); }

  QCoro::Task<> load(bool again = false);
  QCoro::Task<> run(std::vector<FreeItem> chosen);
  QCoro::Task<> undo();
  QCoro::Task<int> trashEmptyFolders(std::vector<EmptyFolder> folders);
  void reset();
  void sessionChanged(bool unlocked);

  void toggle(const FreeItem& item);
  void tickAll(bool value);
  void setFilter(std::string text);
  void setSort(ReviewSort sort);
  void setOlderThan(std::optional<int> days);
  void cancel();
  // Surveys again while the list is up, keeping the ticks: what the watch calls after a change.
  QCoro::Task<> refresh();
  bool watching() const { return watch_ != nullptr; }

 Q_SIGNALS:
  void stateChanged();

 private:
  // Surveyed items split into those that may go and those that stay.
  struct Split {
    std::vector<FreeItem> items;
    std::vector<FreeItem> left;
  };
  static Split survey(const ReviewRunner& engine, library::MacOriginals& originals,
                      const std::vector<library::OriginalsFolder>& folders);
  FreeRunResult runOnMac(const ReviewRunner& engine, const std::vector<FreeItem>& list,
                         const ShouldStop& stop, const OnProgress& onProgress) const;
  void publish(ReviewState state);
  ShouldStop stopTest() const;
  void startWatch();
  void stopWatch() { watch_.reset(); }

  Parts parts_;
  ReviewState state_;
  std::shared_ptr<std::atomic<bool>> stopRequested_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> locked_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<library::MacOriginals> held_;
  std::shared_ptr<void> watch_;
  bool refreshing_ = false;
  bool refreshAgain_ = false;
  bool undoing_ = false;
  bool reloadWanted_ = false;
  int64_t generation_ = 0;
  bool left_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::cleanup
