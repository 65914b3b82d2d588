#pragma once

// The free-space screen's logic for one watched folder at a time: a review (the survey), a check against
// the bucket without moving anything, and the move of what passed to the Trash. Lives on the UI thread;
// the engine's blocking work runs on the worker pool.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "features/folder_import/free/free_space_state.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/folder_import/scan/folder_scanner.h"

namespace ombrel::folder_import {

// The engine as the controller uses it; blocking, called on worker threads.
class FreeRunner {
 public:
  virtual ~FreeRunner() = default;
  virtual FreeSurvey survey(const std::string& folder) const = 0;
  virtual FreeRunResult checkFolder(const std::vector<FreeItem>& items, const std::string& root,
                                    const cleanup::ShouldStop& shouldStop,
                                    const cleanup::OnProgress& onProgress) const = 0;
  virtual FreeRunResult moveFolder(const std::vector<FreeItem>& items, const std::string& root,
                                   const cleanup::ShouldStop& shouldStop,
                                   const cleanup::OnProgress& onProgress) const = 0;
};

std::shared_ptr<FreeRunner> runnerOf(std::shared_ptr<const cleanup::FreeSpaceEngine> engine);

class FreeSpaceController : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    std::function<std::optional<WatchedFolder>(const std::string& id)> folderById;
    // Keeps a refreshed bookmark (Base64) on the watched folder.
    std::function<void(const std::string& id, const std::string& bookmark)> keepBookmark;
    // Throws while the library is locked.
    std::function<std::shared_ptr<FreeRunner>()> engine;
    // Pushes operations not yet uploaded; gives up waiting after 5 s.
    std::function<QCoro::Task<>()> pushFirst;
    std::function<QCoro::Task<BlockFacts>(WatchedFolder folder)> blockFacts;
    std::function<FolderResolution(const Bytes& bookmark, const std::string& scopeId)> resolve;
    std::function<void(const std::string& scopeId)> release;
    std::function<QCoro::Task<bool>(std::string path)> canWrite;
    // Tells the counts of originals on this computer to look again.
    std::function<void()> originalsChanged;
    const Clock* clock = nullptr;
  };

  explicit FreeSpaceController(Parts parts);
  ~FreeSpaceController() override;

  const FreeSpaceState& state() const { return state_; }
  int64_t nowMs() const { return parts_.clock->nowMs(); }

  // Does nothing while busy, or when this folder's check or move result is shown and `again` is false.
  QCoro::Task<> review(std::string folderId, bool again = false);
  QCoro::Task<> runCheck();
  QCoro::Task<> move();
  void cancel();
  void setScope(std::optional<std::string> scope);
  // The session left Unlocked (or came back): runs stop at their next item, an idle screen goes idle.
  void sessionChanged(bool unlocked);

 Q_SIGNALS:
  void stateChanged();

 private:
  enum class RunKind { check, move };
  QCoro::Task<> runPhase(RunKind kind, std::vector<FreeItem> items);
  // Runs `action` with the folder's resolved path; none when a block stopped it (added to `blocks`).
  template <class T>
  QCoro::Task<std::optional<T>> withFolderAccess(const WatchedFolder& folder,
                                                 std::vector<std::string>& blocks,
                                                 std::function<QCoro::Task<T>(std::string path)> action);
  bool shouldStop() const;
  void publish(FreeSpaceState state);

  Parts parts_;
  FreeSpaceState state_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> locked_ = std::make_shared<std::atomic<bool>>(false);
  int64_t run_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::folder_import
