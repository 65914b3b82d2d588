#pragma once

// Keeps the library's mirror stores up to date while the library is unlocked: every five minutes the
// stores whose last pass ended 30 minutes ago or more get a pass, one after the other, while uploads are
// idle and the upload gate lets work run; a new mirror gets one at once; the store page and the home move
// ask for passes of their own. Publishes what the screens show and keeps the state files in step with
// the store list. Everything here runs on the UI thread; the engine's passes run on the blocking pool.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core_base/src/clock.h"
#include "core_storage/src/mirror/mirror_engine.h"
#include "features/stores/check/store_check_controller.h"
#include "features/stores/records/library_stores.h"

#include "core/container/provider_container.h"

namespace ombrel::stores {

inline constexpr int64_t kMirrorSweepMs = 300'000;
inline constexpr int64_t kMirrorDueAfterMs = 1'800'000;
inline constexpr int64_t kMirrorGateMs = 15'000;
inline constexpr int kMirrorCopyToRounds = 1'900;
inline constexpr const char* kPassRunning = "a pass is running";
inline constexpr const char* kHeldDeletesFailed = "Could not let the held deletes go. Try again.";

struct MirrorOverview {
  std::map<std::string, storage::MirrorState> states;
  std::optional<std::string> runningId;
  std::optional<storage::MirrorProgress> progress;
  bool waitingForUploads = false;
  std::optional<std::string> hold;
};

// What the controller reads of the device; tests give fakes.
struct MirrorControllerDeps {
  UiTimers* timers = nullptr;                              // the system's when none
  Clock* clock = nullptr;                                  // the engine's clock; the system's when none
  std::function<bool()> uploadsIdle;                       // none: the upload worker's progress
  std::function<std::optional<std::string>()> gateReason;  // none: the upload gate
  std::optional<std::filesystem::path> supportFolder;      // none: the application-support folder
  std::function<void(const std::string&)> errorToast;      // none: the toast host
};
extern const Provider<MirrorControllerDeps> mirrorControllerDepsProvider;

// What the store checks and the moves see of the mirror passes; the controller binds it.
class MirrorActivityHub final : public MirrorActivity {
 public:
  std::optional<std::string> runningId() const override;
  void forget(const std::string& storeId) override;
  void bind(std::function<void(const std::string&)> forget);
  void setRunning(std::optional<std::string> id);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> runningId_;
  std::function<void(const std::string&)> forget_;
};

class MirrorController : public Notifier<MirrorOverview> {
 public:
  MirrorOverview build(Ref& ref) override;

  QCoro::Task<> refresh();
  QCoro::Task<> runDue();
  QCoro::Task<> runMirrors(std::vector<StoreEntry> targets, bool force);
  // The home move's copy into its future home: none while a run holds on or the gate holds work back.
  // `go` is asked from the pass's threads.
  QCoro::Task<std::optional<storage::MirrorOutcome>> copyTo(StoreEntry entry, std::function<bool()> go);
  // Throws StateError "a pass is running" while one runs.
  QCoro::Task<> saveRecord(StoreEntry entry, storage::StoreRecord record, bool reset);
  QCoro::Task<> forget(StoreEntry entry);
  QCoro::Task<> allowHeldDeletes(std::string storeId);

  std::filesystem::path statePath(const std::string& storeId) const;
  bool running() const { return running_; }

 private:
  struct Flags {
    std::atomic<bool> stopped{true};
    std::atomic<bool> gated{false};
    std::atomic<bool> uploadsBusy{false};
  };
  QCoro::Task<std::optional<storage::MirrorReport>> mirrorStore(StoreEntry entry, std::string libraryId,
                                                                Bytes bundle, std::string deviceId,
                                                                std::function<bool()> go);
  std::optional<std::string> checkGate();
  QCoro::Task<> forgetQuietly(StoreEntry entry);
  bool uploadsIdle() const;
  void startGateTimer();
  void endRun();
  void startSweep();
  void publish(const std::function<void(MirrorOverview&)>& change);
  Bytes localBundle() const;

  ProviderContainer* container_ = nullptr;
  MirrorControllerDeps deps_;
  UiTimers* timers_ = nullptr;
  bool running_ = false;
  std::optional<std::string> waitReason_;
  std::unique_ptr<OneShotTimer> sweepTimer_, gateTimer_;
  int64_t refreshSeq_ = 0;
  std::map<std::string, int64_t> stamps_;
  std::optional<std::set<std::string>> knownTargets_;
  std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();
  std::unique_ptr<QObject> anchor_;  // progress from the pool lands here
  std::shared_ptr<MirrorActivityHub> hub_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

extern const NotifierProvider<MirrorController> mirrorControllerProvider;

}  // namespace ombrel::stores
