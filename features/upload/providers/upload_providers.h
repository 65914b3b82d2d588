#pragma once

// The upload side in the service container: the source registry, the worker with its pipeline factory,
// holds and the device gate, the upload status, and the start-up step that resumes queued uploads.

#include <memory>
#include <optional>

#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/pipeline/source_registry.h"
#include "features/upload/pipeline/upload_canceller.h"
#include "features/upload/providers/upload_gate.h"
#include "features/upload/status/upload_status.h"

#include "core/container/provider_container.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel {

// Extra upload sources by kind: none unless a container overrides it.
extern const Provider<UploadSourceMap> uploadSourcesProvider;
extern const Provider<std::shared_ptr<UploadSourceRegistry>> uploadSourceRegistryProvider;
// The library's metadata writer as the pipeline uses it (pairs joined after an upload); none unless the
// app's root gives it.
extern const Provider<std::shared_ptr<MetadataWriter>> uploadMetadataWriterProvider;

extern const Provider<std::shared_ptr<UploadHold>> uploadHoldProvider;
// The host's device state.
extern const Provider<std::shared_ptr<DeviceStateSource>> deviceStateProvider;
// No gate on the desktop; containers that gate uploads on the device override it.
extern const Provider<std::shared_ptr<UploadGate>> uploadGateProvider;

// One worker per open index; LibraryLocked (through the database) while none is open.
extern const Provider<std::shared_ptr<QueueUploadWorker>> uploadWorkerProvider;
// The gate watch while a gate exists and the session is unlocked; none otherwise.
extern const Provider<std::shared_ptr<UploadGateWatch>> uploadGateWatchProvider;

// Paced views wait 60 s between their queries while uploads drain; none while no library is open.
extern const Provider<std::shared_ptr<QueryPace>> drainPaceProvider;

// The worker as the status and the screens see it: its records reach them on the UI thread.
class WorkerStatusSeam final : public UploadStatusWorker {
 public:
  explicit WorkerStatusSeam(std::shared_ptr<QueueUploadWorker> worker);
  ~WorkerStatusSeam() override;
  WorkerProgress progress() const override;
  std::shared_ptr<void> onProgress(std::function<void()> changed) override;
  void pause(std::function<void(std::exception_ptr)> done) override;
  void resume(std::function<void(std::exception_ptr)> done) override;

  static WorkerProgress fromRecord(const UploadProgress& record);

 private:
  void offUi(std::function<void()> work, std::function<void(std::exception_ptr)> done);

  std::shared_ptr<QueueUploadWorker> worker_;
  std::unique_ptr<QObject> context_;
};

// The worker as the canceller sees it: drops the rows of cancelled imports on the blocking pool.
class WorkerRowsStopper final : public CancelledRowsStopper {
 public:
  explicit WorkerRowsStopper(std::shared_ptr<QueueUploadWorker> worker) : worker_(std::move(worker)) {}
  void dropCancelled(std::function<void(std::exception_ptr)> done) override;

 private:
  std::shared_ptr<QueueUploadWorker> worker_;
};

// What the canceller tells the rest of the app, on the UI thread; nothing unless a container overrides it.
struct CancellerListeners {
  std::function<void(const sync::db::UploadOperationRow&)> operationFinished;
  std::function<void(bool busy)> busyChanged;
};
extern const Provider<CancellerListeners> cancellerListenersProvider;

// One canceller per open index and worker; stopped when either goes.
extern const Provider<std::shared_ptr<UploadCanceller>> uploadCancellerProvider;
// Tidies finished operations when made and each time a drain starts or ends.
extern const Provider<std::shared_ptr<UploadOperationsUpkeep>> uploadOperationsUpkeepProvider;

// The upload status over the worker (or none while no library is open).
extern const Provider<std::shared_ptr<UploadStatusNotifier>> uploadStatusProvider;

// The start-up step: interrupted rows back to pending, then a drain unless uploads are paused.
QCoro::Task<> resumeQueuedUploads(ProviderContainer& container);
// Each time the session becomes Unlocked: starts the pending preparer, finishes the cancelled imports, starts
// the upkeep of finished operations, waits for the upload review's step, then resumeQueuedUploads. Keeps the
// preparer, the canceller and the upkeep alive while the session stays unlocked; lives as long as it is
// watched.
extern const Provider<std::shared_ptr<void>> uploadStartupProvider;

// The lock step's part for uploads: shuts the worker down and stops the preparer, each waiting at most 5 s,
// off the UI thread, so that neither touches the index once it closes.
QCoro::Task<> stopUploadWork(ProviderContainer& container);
// True while the worker counts pending rows or runs some: what a lock tells the unlock screen.
bool uploadsWaiting(ProviderContainer& container);

}  // namespace ombrel
