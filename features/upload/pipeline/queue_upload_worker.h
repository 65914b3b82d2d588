#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pipeline/upload_file_progress.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel {

inline constexpr const char* kUploadLogScope = "upload";

// A handle that runs `release` when its last copy goes.
inline std::shared_ptr<void> releaseHandle(std::function<void()> release) {
  struct Handle {
    std::function<void()> release;
    ~Handle() {
      if (release) release();
    }
  };
  auto handle = std::make_shared<Handle>();
  handle->release = std::move(release);
  return handle;
}

// What the worker publishes after every change.
struct UploadProgress {
  int64_t pending = 0;
  int64_t active = 0;
  int64_t done = 0;
  int64_t failed = 0;
  int64_t duplicates = 0;
  int64_t bytesSentThisSession = 0;
  std::map<int64_t, double> fractions;
  bool draining = false;
  std::map<int64_t, UploadFileProgress> files;
  int64_t finishedBytes = 0;
  std::optional<std::string> heldBy;
  int64_t wireBytes = 0;
  int64_t localBytes = 0;
  bool operator==(const UploadProgress&) const = default;
};

// Drains the upload queue: up to six rows at once (two of them large) through a fresh pipeline per drain,
// with retries, the pause switch, holds, device checks and cancellations. Every operation is thread-safe;
// a drain runs on its own thread and each row on a thread of its own, and every wait goes through the
// clock. Listeners run on the thread that published, one record at a time.
class QueueUploadWorker {
 public:
  using PipelineFactory = std::function<std::shared_ptr<UploadPipeline>(UploadPipeline::OnProgress)>;
  // The text that keeps uploads waiting, or none.
  using WaitReason = std::function<std::optional<std::string>()>;

  struct Options {
    int slotLimit = 6;
    int largeSlotLimit = 2;
    std::function<void()> onDone;
    std::function<void()> postDrain;
    WaitReason waitReason;
    Clock* clock = nullptr;  // none: the system clock
  };

  QueueUploadWorker(sync::db::LibraryDb& db, PipelineFactory factory, Options options);
  // Stops and waits for the drain under way.
  ~QueueUploadWorker();
  QueueUploadWorker(const QueueUploadWorker&) = delete;
  QueueUploadWorker& operator=(const QueueUploadWorker&) = delete;

  // The drain under way, or a new one; a finished future when the worker is closed. An error of the drain
  // reaches the future unless the worker is closed.
  std::shared_future<void> drain(std::function<bool()> shouldContinue = {});
  void stop();
  // Stops and stores the pause switch.
  void pause();
  // Clears the pause switch; starts nothing by itself.
  void resume();
  // Refuses further drains, stops, and waits at most `timeout` for the drain under way.
  void shutdown(std::chrono::milliseconds timeout);
  // Stops, waits for the drain under way and drops the listeners.
  void dispose();

  UploadProgress progress() const;
  // `listener` gets every published record until the handle is destroyed.
  std::shared_ptr<void> onProgress(std::function<void(const UploadProgress&)> listener);
  // `listener` runs each time a drain has ended.
  std::shared_ptr<void> onIdle(std::function<void()> listener);

  void deferRows(const std::vector<int64_t>& rowIds, std::chrono::milliseconds delay);
  void retryNow();
  // Asks the wait reason again and stops a running drain for it.
  void checkDevice();
  // Stops the rows of cancelled imports now and waits until their runs have ended.
  void dropCancelled();
  // Stops the given rows now (their puts too), forgets their retry times and progress, and with `wait`
  // returns only when their runs have ended. Rows still pending outside a cancelled import are taken again.
  void stopRows(const std::set<int64_t>& rowIds, bool wait = true);

  const Options& options() const { return options_; }

 private:
  struct Task {
    std::thread thread;
    bool ended = false;
  };
  struct Listener {
    std::function<void(const UploadProgress&)> progress;
    std::function<void()> idle;
  };

  void runDrain(const std::function<bool()>& shouldContinue);
  void loop(UploadPipeline& pipeline, const std::function<bool()>& shouldContinue);
  bool pausedNow();
  void resetInterrupted();
  std::optional<std::string> askWaitReason();
  std::optional<sync::db::UploadQueueRow> takeNext();
  std::optional<std::chrono::milliseconds> nextWake();
  void startTask(UploadPipeline& pipeline, const sync::db::UploadQueueRow& row);
  void runTask(UploadPipeline& pipeline, const sync::db::UploadQueueRow& row);
  void finishRow(const sync::db::UploadQueueRow& row, const UploadResult& result);
  void joinEnded();
  void stopAndJoinTasks();
  void sleep(std::chrono::milliseconds duration);
  void wake();
  void periodicChecks();
  void recount(bool force, std::optional<int64_t> leaving = std::nullopt);
  void loadRetryTimes();
  void sweepTemp(UploadPipeline& pipeline);
  void reviewCheck();
  void adopt(const std::shared_ptr<UploadPipeline>& pipeline);
  void stopPipeline();
  std::chrono::microseconds grace() const;
  void publish();
  void onItemProgress(int64_t rowId, double fraction, int64_t bytes);
  void onStage(int64_t rowId, UploadPhase phase, int64_t done, int64_t total);
  void onWire(int64_t bytes);
  int64_t now() const { return clock_.nowMs(); }

  sync::db::LibraryDb& db_;
  PipelineFactory factory_;
  Options options_;
  Clock& clock_;

  mutable std::mutex mutex_;
  UploadProgress progress_;
  std::shared_future<void> drain_;
  std::thread drainThread_;
  CancelToken drainEnded_;
  bool running_ = false;
  bool stopFlag_ = false;
  bool closed_ = false;
  bool pausedFlag_ = false;
  std::optional<std::string> deviceReason_;
  std::shared_ptr<UploadPipeline> pipeline_;
  std::set<int64_t> runningIds_, largeIds_;
  std::map<int64_t, std::shared_ptr<Task>> tasks_;
  std::map<int64_t, int64_t> retryAt_;
  std::map<int64_t, LocalStage> stages_;
  int64_t wire_ = 0;
  int64_t lastCount_ = 0;
  int64_t takenSince_ = 0;
  std::optional<int64_t> countAt_, checkAt_, deviceAt_;
  std::optional<CancelToken> sleepToken_;
  bool wakeAsked_ = false;
  std::condition_variable tasksChanged_;

  std::mutex publishMutex_;
  std::mutex listenersMutex_;
  std::map<uint64_t, Listener> listeners_;
  uint64_t nextListener_ = 0;
  bool lastDraining_ = false;
};

}  // namespace ombrel
