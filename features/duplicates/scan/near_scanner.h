#pragma once

// The background job that gives every library photo its near print from its small thumbnail, newest first,
// at the scan pace, resting while the scan must wait, while the face scan runs, and when nothing is left.
// Runs on the UI thread's event loop; the reads, decodes and prints run on workers.

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/orderly_end.h"
#include "core/async/ui_timers.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/duplicates/prints/near_print.h"
#include "features/sync/rules/scan_pace.h"

#include <qcoro/qcorotask.h>

#include <coroutine>

namespace ombrel::library {
class ThumbCache;
}

namespace ombrel::duplicates {

struct NearScannerParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<storage::ObjectStore> store;
  std::shared_ptr<const sync::SodiumSyncCrypto> crypto;
  std::shared_ptr<library::ThumbCache> thumbCache;
  // Why the scan must wait ("Waiting for the charger"), or none.
  std::function<QCoro::Task<std::optional<std::string>>()> waitReason;
  // Whether the face scan is starting or scanning: it goes first.
  std::function<bool()> faceScanBusy;
  std::function<QCoro::Task<ScanPace>()> pace;
  UiTimers* timers = &UiTimers::system();
};

// One coroutine waiting for the next notify, resumed inside it; a notify with nobody waiting does nothing.
class NearWait {
 public:
  struct Awaiter {
    NearWait* wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiting_ = handle; }
    void await_resume() const noexcept {}
  };
  Awaiter next() { return Awaiter{this}; }
  void notify() {
    if (auto handle = std::exchange(waiting_, {})) handle.resume();
  }

 private:
  std::coroutine_handle<> waiting_;
};

class NearScanner final : public std::enable_shared_from_this<NearScanner> {
 public:
  explicit NearScanner(NearScannerParts parts);
  ~NearScanner();

  // The scan loop; ends when stopped or when the index closes.
  QCoro::Task<> run();
  // Ends the current rest at once; nothing when not resting.
  void wake();
  // The loop ends at its next look; prints under way finish but are not stored.
  void stop();
  bool stopped() const { return stopped_; }
  bool running() const { return running_; }
  // The loop and the prints still under way, for the program's end to wait for.
  const RunningWork& work() const { return work_; }

  // For the face scan: whether the file is a picture without a print; false on any failure.
  QCoro::Task<bool> wantsPrint(std::string fileId);
  // For the face scan: stores its print of the file; failures are logged.
  QCoro::Task<> takePrint(std::string fileId, NearPrint print);

  // Why the scan waits, or none while it does not.
  const std::optional<std::string>& status() const { return status_; }
  // `listener` hears every change of the status until the handle goes.
  std::shared_ptr<void> onStatus(std::function<void(const std::optional<std::string>&)> listener);

  // Files whose key could not be opened: left alone until a sync round may have brought their keys.
  const std::set<std::string>& skip() const { return skip_; }
  void clearSkip() { skip_.clear(); }

 private:
  QCoro::Task<> rest(std::chrono::milliseconds duration);
  void restOver();
  QCoro::Task<> printBatch(std::vector<std::string> ids);
  QCoro::Task<> printTracked(std::string fileId);
  QCoro::Task<> printOne(std::string fileId);
  void setStatus(std::optional<std::string> status);

  NearScannerParts parts_;
  bool stopped_ = false;
  bool running_ = false;
  bool resting_ = false;
  std::unique_ptr<OneShotTimer> restTimer_;
  // The timer that fired last: kept until the next one fires, since a timer must not go inside its own call.
  std::unique_ptr<OneShotTimer> firedTimer_;
  std::set<std::string> skip_;
  std::optional<std::string> status_;
  std::map<uint64_t, std::function<void(const std::optional<std::string>&)>> statusListeners_;
  uint64_t nextListener_ = 0;
  NearWait woken_;
  NearWait printEnded_;
  int inFlight_ = 0;
  std::exception_ptr firstError_;
  RunningWork work_;
};

}  // namespace ombrel::duplicates
