#pragma once

// Keeps the library's one restore job: starts, runs, resumes, cancels and clears it, and publishes its
// progress every 500 ms while it runs. A job that was running when the library was locked or the
// application ended goes on by itself at the next unlock.

#include <qcoro/qcorotask.h>

#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/restore_queries.h"
#include "core_sync/src/oplog/restore_plan.h"
#include "features/restore/engine/restore_engine.h"

#include "core/container/provider_container.h"
#include "core/container/shared_future.h"

namespace ombrel::restore {

inline constexpr int kRestorePublishMs = 500;

struct RestoreView {
  sync::db::RestoreJobRow job;
  sync::db::RestoreCounts counts;
  int64_t doneBytes = 0;
  // Done bytes against the total, 0..1; by items when the job has no bytes, 1 when it has no items.
  double fraction() const;
  bool running() const { return job.state() != "finished" && job.state() != "stopped"; }
};

using RestoreViewState = std::optional<RestoreView>;

struct RestoreStartArgs {
  std::optional<std::string> bookmark;  // Base64 of the folder's bookmark; none for a test
  std::string label;
  sync::RestorePlan plan;
  bool sidecars = false;
  std::optional<std::string> target;  // none: a test restore
};

// What the controller needs to make and run an engine beyond the index; the app's providers by default.
struct RestoreRunParts {
  std::shared_ptr<storage::ObjectStore> store;
  RestoreFileKeys fileKeys;
  Clock* clock = nullptr;
  RestoreStepObserver onStep;
};

// The pieces of a run as this build reads them: tests replace them.
extern const Provider<std::function<RestoreRunParts()>> restoreRunPartsProvider;

class RestoreController : public Notifier<RestoreViewState> {
 public:
  RestoreViewState build(Ref& ref) override;

  QCoro::Task<> start(RestoreStartArgs args);
  void cancel();
  QCoro::Task<> resume();
  QCoro::Task<> clear(bool sweep = true);

  // Completes when the first load of this build and the run it started (if any) have ended.
  SharedFuture<bool> loaded() const { return loaded_; }
  SharedFuture<bool> lastRun() const { return previousRun_; }
  bool engineRunning() const { return engine_ != nullptr; }

 private:
  QCoro::Task<> load();
  QCoro::Task<> run(sync::db::RestoreJobRow job);
  QCoro::Task<> execute(sync::db::RestoreJobRow job);
  QCoro::Task<std::optional<std::string>> openFolder(sync::db::RestoreJobRow job);
  void releaseFolder();
  void publish();
  void markStopped(std::optional<RestoreStop> reason);
  QCoro::Task<> reload(int64_t jobId);
  QCoro::Task<bool> clearJob(bool sweep);
  QCoro::Task<bool> sweep(sync::db::RestoreJobRow job);
  void showFolderMissing();
  void dispose();

  ProviderContainer* container_ = nullptr;
  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<RestoreEngine> engine_;
  std::unique_ptr<QTimer> timer_;
  std::optional<std::string> heldFolder_;
  bool disposed_ = false;
  bool starting_ = false;
  bool cancelRequested_ = false;
  SharedFuture<bool> previousRun_ = SharedFuture<bool>::ready(true);
  SharedFuture<bool> loaded_ = SharedFuture<bool>::ready(true);
  // Expires with each build: work that outlives it touches nothing.
  std::shared_ptr<bool> current_;
};

extern const NotifierProvider<RestoreController> restoreControllerProvider;

// The plan for these options, read and planned on a worker.
QCoro::Task<sync::RestorePlan> loadRestorePlanAsync(std::shared_ptr<sync::db::LibraryDb> db,
                                                    sync::RestoreOptions options);
// On a worker: (count, bytes) of the planned items whose path under `target` already holds a regular file
// of exactly the planned size.
QCoro::Task<std::pair<int64_t, int64_t>> countAlreadyThere(std::filesystem::path target,
                                                           std::vector<sync::PlannedRestoreItem> items);

}  // namespace ombrel::restore
