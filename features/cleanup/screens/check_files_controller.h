#pragma once

// Check files: walks what was dropped, has the engine judge every file against the library without moving
// anything, keeps the verdicts in a CheckBook, and offers the follow-ups: move the safe files to the Trash
// (with an undo that puts them back), back up what is missing, upload bad copies again, restore what the
// library trashed. Lives on the UI thread; the walk and the engine run on the worker pool. A generation
// counter keeps a stale step from publishing over a newer one.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/undo/undo_stack.h"
#include "core_base/src/clock.h"
#include "features/cleanup/check/check_book.h"
#include "features/cleanup/check/check_texts.h"
#include "features/cleanup/device/trash_extras.h"

namespace ombrel::cleanup {

struct CheckFilesState {
  CheckPhase phase = CheckPhase::idle;
  std::shared_ptr<CheckBook> book;
  FreeProgress progress;
  std::optional<double> speed;
  bool cancelling = false;
  int waitingBatches = 0;
  bool readOnly = false;
  bool lostAccess = false;
  std::vector<std::string> blocks;
  std::optional<std::string> notice;
  std::vector<FreedRecord> freedEarlier;
  std::optional<MoveSummary> lastMove;
  bool queueThrough = false;

  bool busy() const { return isBusy(phase); }
  bool hasResults() const { return (book && !book->isEmpty()) || lastMove.has_value(); }
};

// The engine as Check files uses it; blocking, called on worker threads.
class CheckRunner {
 public:
  virtual ~CheckRunner() = default;
  virtual FreeRunResult checkContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                                     const OnProgress& onProgress) const = 0;
  virtual FreeRunResult moveContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                                    const OnProgress& onProgress) const = 0;
  // Files earlier runs moved to the Trash from outside the watched folders, less those at `present`.
  virtual std::vector<FreedRecord> freedOutside(const std::vector<std::string>& watched,
                                                const std::set<std::string>& present) const = 0;
};

std::shared_ptr<CheckRunner> checkRunnerOf(std::shared_ptr<const FreeSpaceEngine> engine);

// What a back up handed to the import became.
struct BackUpStart {
  std::optional<int64_t> operationId;
  int waited = 0;
  std::set<std::string> skippedRoots;
  std::optional<std::string> error;
};
struct BackUpFile {
  std::string path;
  std::optional<std::string> root;
  bool toFiles = false;
};

class CheckFilesController : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    std::function<bool()> unlocked;
    // Throws while the library is locked.
    std::function<std::shared_ptr<CheckRunner>()> engine;
    // A text that forbids checking at all: the library has no real bucket.
    std::function<std::optional<std::string>()> bucketBlock;
    // Pushes unsent operations, waiting at most 5 s.
    std::function<QCoro::Task<>()> pushFirst;
    std::function<QCoro::Task<bool>(std::string path)> canWrite;
    std::function<QCoro::Task<std::vector<std::string>>()> choose;
    // The index's kv table: read, write (none deletes).
    std::function<QCoro::Task<std::optional<std::string>>(std::string key)> readKv;
    std::function<QCoro::Task<>(std::string key, std::optional<std::string> value)> writeKv;
    // The "cleanup:check" line of the import activity; none clears it.
    std::function<void(std::optional<std::string>)> activity;
    std::function<std::vector<std::string>()> watchedPaths;
    // A scan of a watched folder that covers one of the paths is running.
    std::function<bool(const std::vector<std::string>& paths)> scanRunning;
    std::shared_ptr<TrashExtras> extras;
    UndoStack* undo = nullptr;
    std::function<void()> originalsChanged;
    std::function<QCoro::Task<BackUpStart>(std::vector<BackUpFile> files, std::string title)> backUp;
    // Deletes library files for good.
    std::function<QCoro::Task<>(std::vector<std::string> fileIds)> deleteForGood;
    // The trashed library files of these contents (with their pair's primaries), restored.
    std::function<QCoro::Task<>(std::vector<std::string> hashes)> restoreContents;
    const Clock* clock = nullptr;
  };

  explicit CheckFilesController(Parts parts);
  ~CheckFilesController() override;

  const CheckFilesState& state() const { return state_; }
  int64_t generation() const { return generation_->load(); }
  int64_t nowMs() const { return parts_.clock->nowMs(); }

  QCoro::Task<> check(std::vector<std::string> paths);
  QCoro::Task<> choose();
  QCoro::Task<> checkAgain(std::vector<std::string> paths);
  QCoro::Task<> checkClassAgain(CheckClass c);
  void cancel();
  QCoro::Task<> reset();
  QCoro::Task<> loadEarlierMoves();
  void setFilter(std::string text);
  void setSort(CheckSort sort);
  void dismissMove();

  QCoro::Task<> move(std::set<std::string> paths);
  // Through the undo entry while one is held, else directly.
  QCoro::Task<> undoMove();
  QCoro::Task<int> trashEmptyFolders(std::vector<EmptyFolder> folders);
  QCoro::Task<> backUp(std::vector<CheckClass> classes);
  QCoro::Task<> uploadAgain(std::set<std::string> paths);
  QCoro::Task<> restoreInLibrary();

  // Ticks, targets, folders and sections: the book changes, the state is published again.
  void setTicked(const std::vector<std::string>& paths, bool tick);
  void tickAllSafe(bool tick);
  void setTargets(const std::vector<std::string>& paths, BackUpTarget target);
  void toggleOpen(const CheckNode& node, CheckClass c);
  void toggleFold(CheckClass c);

  // The session moved: `locked` tells a lock from a sign-out.
  void sessionChanged(bool unlocked, bool locked);
  // Upload operation summaries: id to files still pending or running.
  void onOperations(const std::map<int64_t, int64_t>& unfinished);
  void setQueueThrough(bool through);
  // Paths of waiting entries not being backed up, for the queue follower.
  std::vector<std::string> waitingPaths() const;
  std::set<int64_t> backUpsInFlight() const;
  bool holdsMoveUndo() const { return moveUndo_ != nullptr; }

 Q_SIGNALS:
  void stateChanged();

 private:
  struct Putback {
    int back = 0;
    int stuck = 0;
  };
  QCoro::Task<> checkDropped(std::vector<std::string> paths, int64_t gen);
  QCoro::Task<> pass(std::vector<FreeItem> items, std::optional<std::vector<std::string>> names,
                     std::optional<DroppedFiles> walk, int64_t gen);
  QCoro::Task<> drainWaiting(int64_t gen);
  QCoro::Task<std::optional<Putback>> putBack();
  QCoro::Task<> backUpEntries(std::vector<const CheckEntry*> entries);
  void checkFailed(int64_t gen);
  void reportProgress(int64_t gen, const FreeProgress& progress, std::string_view label);
  void stopSpeed();
  void clearRun();
  void offerMoveUndo(const MoveSummary& summary);
  void dropMoveUndo();
  void republish();
  void publish(CheckFilesState state);
  bool stale(int64_t gen) const { return gen != generation_->load(); }
  ShouldStop stopTest() const;
  std::shared_ptr<CheckRunner> runner();

  Parts parts_;
  CheckFilesState state_;
  std::shared_ptr<std::atomic<int64_t>> generation_ = std::make_shared<std::atomic<int64_t>>(0);
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> locked_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::vector<std::string>> waiting_;
  std::set<std::string> recheck_;
  std::map<int64_t, std::set<std::string>> backUps_;
  int64_t statusMs_ = -1'000'000;
  std::optional<int64_t> speedStartMs_;
  int64_t speedBaseline_ = 0;
  UndoEntryRef moveUndo_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::cleanup
