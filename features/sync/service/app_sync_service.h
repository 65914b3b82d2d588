#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/ui_timers.h"
#include "core/container/shared_future.h"
#include "core/startup/app_lifecycle.h"
#include "core_base/src/byte_bar.h"
#include "core_sync/src/sync_engine/sync_report.h"
#include "features/sync/rules/sync_pace.h"
#include "features/sync/rules/sync_status.h"
#include "features/sync/service/sync_work.h"

namespace ombrel {

// The application's side of multi-device sync: while the library is unlocked it runs rounds of the sync
// engine (pull, then push, then the duties next to a round) on its own timer and on demand, strictly one at
// a time through its turn queue, and publishes the outcome as a SyncStatus. Lives on the UI thread.
class AppSyncService : public QObject, public std::enable_shared_from_this<AppSyncService> {
 public:
  struct Parts {
    std::shared_ptr<SyncWork> work;
    UiTimers* timers = nullptr;
    // None: no lifecycle state is ever known.
    AppLifecycle* lifecycle = nullptr;
    // Makes a BulkPull for a round (the session's flag); may be empty.
    std::function<std::shared_ptr<sync::BulkPull>()> bulkPull;
  };
  using Future = SharedFuture<Done>;

  explicit AppSyncService(Parts parts);
  ~AppSyncService() override;

  void start();
  void stop();
  bool started() const { return started_; }
  // A full round; folds into a queued round that has not had its turn yet.
  Future syncNow();
  // A round the person asked for: shows at once that sync works. Nothing when not started.
  Future requestSync();
  // Rounds that also run while not started, as long as the session is unlocked.
  Future pushOnly();
  Future pullOnly();
  // Any action as one turn of the queue; its failure reaches only the caller.
  Future runExclusive(std::function<QCoro::Task<>()> action);
  // Completes when everything queued so far has finished, or after 5 s; never fails.
  QCoro::Task<> settle();
  // Set by the background driver while it holds the app running away from the front.
  void setHeld(bool held) { held_ = held; }
  bool held() const { return held_; }

  const SyncStatus& status() const { return status_; }
  // Every status set afterwards, delivered later on the UI thread; the returned handle stops it.
  std::shared_ptr<void> listen(std::function<void(const SyncStatus&)> onStatus);
  // Closes the status stream; later statuses reach nobody.
  void closeStatus();

  // The application came back to the front: a round that stood still is marked, and a round queued.
  void onLifecycle(AppLifecycleState state);

 private:
  enum class Kind { full, pushOnly, pullOnly, exclusive };
  struct Turn {
    Kind kind;
    std::function<QCoro::Task<>()> action;
    Future result;
    bool requireStarted = true;
  };

  Future enqueue(Turn turn);
  void pump();
  QCoro::Task<> runTurn(Turn turn);
  QCoro::Task<> fullRound();
  QCoro::Task<> pushRound();
  // Every round: the status shows it syncing, then the engine opens (after a look for a moved home where
  // asked), the round's progress starts and the device record goes out when due.
  void markSyncing();
  QCoro::Task<> openRound(bool lookForMove);
  QCoro::Task<> pullRound();
  QCoro::Task<> lookForHomeMove();
  QCoro::Task<> publishDeviceRecordIfDue();
  QCoro::Task<> noteLastSync(bool changed);
  QCoro::Task<> loadEarlierSuccess();
  void checkClock();
  void roundFailed(const char* what, std::exception_ptr error, bool finishedARound);
  void setStatus(SyncStatus status);
  void scheduleTick();
  void onAutoTick();

  // Round progress.
  std::function<void(const sync::SyncProgress&)> progressSink();
  void beginRound();
  void endRound(bool ok);
  void onProgress(const sync::SyncProgress& progress);
  void track(const sync::SyncProgress& progress, int64_t now);
  void publishActivity();
  std::optional<sync::SyncActivity> computeActivity();
  void startTicker();
  void onTicker();
  void markStoodStill();

  Parts parts_;
  UiTimers& timers_;
  SyncStatus status_;
  std::map<int, std::function<void(const SyncStatus&)>> listeners_;
  int nextListener_ = 0;
  bool statusClosed_ = false;

  std::deque<Turn> queue_;
  bool running_ = false;
  Future tail_ = Future::ready(Done{});
  std::optional<Future> pendingRound_;

  bool started_ = false;
  bool held_ = false;
  bool clockWarned_ = false;
  bool userAsked_ = false;
  int awayTicks_ = 0;
  std::optional<int64_t> lastOkWrite_;
  std::unique_ptr<OneShotTimer> autoTimer_, justFinishedTimer_, ticker_;
  std::shared_ptr<void> outboxWatch_;
  QMetaObject::Connection lifecycleConnection_;

  std::shared_ptr<sync::BulkPull> bulk_;
  bool inRound_ = false;
  int64_t roundStart_ = 0;
  std::optional<int64_t> lastTick_;
  int64_t lastPublish_ = 0;
  std::optional<sync::SyncProgress> progress_;
  std::optional<sync::SyncPhase> lastPhase_;
  ByteBar bar_;
  SyncPace pace_;
  bool shown_ = false;
  bool resumed_ = false;
  std::shared_ptr<int> roundToken_;
};

}  // namespace ombrel
