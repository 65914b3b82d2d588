#pragma once

// The app's own driver of moves between the library's stores: decides when a run is due, runs the move
// job under the device's move lease off the UI thread, publishes progress and what is left per store,
// lets the person pause, drops stores marked for removal once nothing lives only there, and keeps the
// stores' colours in their records. Everything here runs on the UI thread.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core_base/src/clock.h"
#include "core_storage/src/move/move_engine.h"
#include "core_sync/src/db/database.h"
#include "core_sync/src/oplog/placement.h"
#include "features/stores/move/move_job.h"

#include "core/container/provider_container.h"

namespace ombrel::stores {

inline constexpr const char* kPausedText = "Paused";
inline constexpr const char* kWaitingForMirrorText = "Waiting for the copy to the library stores";
inline constexpr const char* kWaitingForUploadsText = "Waiting until the uploads are through";
inline constexpr const char* kMovingInBackgroundText = "Moving in the background";
inline constexpr const char* kOtherDeviceMovingText = "Another device is moving originals";
inline constexpr const char* kLeavingSeenPrefix = "stores.leavingSeen/";

inline constexpr int64_t kMoveTickMs = 300'000;
inline constexpr int64_t kMoveSoonMs = 10'000;
// From the first change of the files to the count of what is left that it asks for.
inline constexpr int64_t kMoveCountSoonMs = 5'000;
inline constexpr int64_t kMoveGateMs = 15'000;
inline constexpr int64_t kMoveRetryMs = 100'000;
inline constexpr int64_t kMoveQuietMs = 1'800'000;
inline constexpr int64_t kLeavingSeenForMs = 3'600'000;

struct StoreHolding {
  int64_t files = 0;
  int64_t bytes = 0;
  void add(int64_t fileBytes) {
    ++files;
    bytes += fileBytes;
  }
  bool operator==(const StoreHolding&) const = default;
};

struct LeavingSummary {
  int64_t files = 0;
  int64_t bytes = 0;
  int64_t firstLeaveMs = 0;  // the earliest and latest end of a copy's wait
  int64_t lastLeaveMs = 0;
  bool operator==(const LeavingSummary&) const = default;
};

struct MoveOverview {
  bool running = false;
  std::optional<storage::MoveProgress> progress;
  std::optional<storage::MoveReport> last;
  std::optional<int64_t> lastFinishedMs;
  std::optional<std::string> waiting;  // why nothing moves now
  bool paused = false;
  int64_t leftFiles = 0;
  int64_t leftBytes = 0;
  std::map<std::string, StoreHolding> incoming;  // files a store should hold and does not yet
  std::map<std::string, StoreHolding> outgoing;  // extra copies not yet marked as leaving
  std::map<std::string, LeavingSummary> leaving;
};

// What the controller reads of the device; tests give fakes.
struct MoveControllerDeps {
  UiTimers* timers = nullptr;                              // the system's when none
  Clock* clock = nullptr;                                  // the move job's clock; the system's when none
  std::function<bool()> uploadsIdle;                       // none: the upload worker's progress
  std::function<std::optional<std::string>()> gateReason;  // none: no upload gate on this device
  std::optional<std::filesystem::path> supportFolder;      // none: the application-support folder
};
extern const Provider<MoveControllerDeps> moveControllerDepsProvider;

// Per store being removed: the live files (and their bytes) whose only copies are in such stores.
// The files come from a load that presumes the library id holds every original without a row.
std::map<std::string, StoreHolding> onlyHereCounts(const std::vector<sync::PlacedFile>& files,
                                                   const LibraryStores& stores,
                                                   const std::set<std::string>& removing);

// The move job's view of the unlocked library in the container; the stores as they are now.
MoveJobSource moveJobSourceOf(ProviderContainer& container, std::shared_ptr<sync::OpWriter> writer,
                              std::string deviceId, Clock* clock = nullptr);
// Whether a background engine should move now (the job's `due`), read off the UI thread.
QCoro::Task<std::optional<MoveDue>> moveDueOf(ProviderContainer& container, Clock* clock = nullptr);
// One move job of a background engine on the move pool; none when the lease stayed with another engine.
// The request's callbacks are called on the job's threads.
QCoro::Task<std::optional<storage::MoveReport>> runMoveJob(ProviderContainer& container,
                                                           std::shared_ptr<MoveLease> lease, std::string name,
                                                           MoveRunRequest request, Clock* clock = nullptr);

class MoveController : public Notifier<MoveOverview> {
 public:
  MoveOverview build(Ref& ref) override;

  // None when a run or clean-up is under way, the controller ended, fewer than two stores, or something
  // holds moves back (then `waiting` says what).
  QCoro::Task<std::optional<storage::MoveReport>> run(bool force = false,
                                                      std::optional<std::string> leaveNowFrom = std::nullopt);
  QCoro::Task<> tick();
  // Asks for a run within 10 s.
  void soon();
  // Counts what is left a moment after a change of the files, once for many changes.
  void countSoon();
  void setPaused(bool paused);
  // Reads the stored pause switch off the UI thread; a run waits for it the first time.
  QCoro::Task<> readPausedSwitch();
  QCoro::Task<> countLeft();
  QCoro::Task<> dropEmptiedStores();
  QCoro::Task<> writeStoreColours();
  QCoro::Task<> endWaits();
  // The albums that keep the store: writes the changed album rules; how many changed.
  QCoro::Task<int> saveCollectionPlacement(std::set<std::string> chosen, std::set<std::string> previous,
                                           std::string storeId);
  // Bytes moved in the current run, as last published (at most once a second).
  int64_t movedBytes() const { return movedBytesShown_; }
  // Told each time the moved bytes are published.
  void onMovedBytes(std::function<void(int64_t)> listener) { onMovedBytes_ = std::move(listener); }
  bool busy() const { return running_; }
  bool writingColours() const { return coloursBusy_; }

 private:
  void end();
  void start();
  bool go(bool forced) const;
  bool uploadsIdle() const;
  std::optional<std::string> checkGate();
  void publish(const std::function<void(MoveOverview&)>& change);
  void countBytes(int64_t n);
  void tickIfAsked();
  MoveJobSource jobSource(std::shared_ptr<sync::OpWriter> writer, std::string deviceId);

  ProviderContainer* container_ = nullptr;
  MoveControllerDeps deps_;
  UiTimers* timers_ = nullptr;
  bool ended_ = true;
  bool running_ = false;
  bool pausedRead_ = false;  // the stored switch was read since the start, or set since
  int64_t pauseChanges_ = 0;
  bool wanted_ = true;
  bool tickWhenFree_ = false;
  bool coloursBusy_ = false;
  std::optional<std::string> gateReason_;
  int64_t lastCleanUpMs_ = 0;
  std::shared_ptr<MoveLease> lease_;
  int64_t movedBytes_ = 0;
  std::optional<int64_t> movedPublishedMs_;
  std::unique_ptr<OneShotTimer> tickTimer_, soonTimer_, gateTimer_, countTimer_;
  std::unique_ptr<QObject> anchor_;  // queued calls from other threads land here
  std::shared_ptr<sync::db::LibraryDb> watchedDb_;
  std::unique_ptr<sync::db::Subscription> rulesWatch_, filesWatch_;
  std::optional<std::string> listSignature_;
  std::shared_ptr<std::function<void()>> tickStarter_;
  std::shared_ptr<std::atomic<bool>> holds_;  // set while something holds the current run back
  int64_t movedBytesShown_ = 0;
  std::function<void(int64_t)> onMovedBytes_;
  std::shared_ptr<bool> current_;  // replaced at every start, dropped at the end
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

extern const NotifierProvider<MoveController> moveControllerProvider;

class MoveActivity;
// The store checks' view of the controller: whether it moves, and a request for a run soon.
std::shared_ptr<MoveActivity> moveActivityOf(ProviderContainer& container);

}  // namespace ombrel::stores
