#pragma once

// Moves the library's home to another store of the library, and follows a move made on another device:
// the copy, the markers that decide between devices, the switch in the sync service's turn, the journal
// that lets an interrupted move be stopped after unlock. Runs on the UI thread; store calls run on the
// blocking pool.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core/container/provider_container.h"
#include "core/home_marker/home_marker.h"
#include "core/home_store/home_store.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/mirror/mirror_engine.h"
#include "features/stores/home/home_move_state.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

inline constexpr int64_t kLookForMoveEveryMs = 600'000;
inline constexpr int kUploadIdleChecks = 20;
inline constexpr int64_t kUploadIdleCheckMs = 500;

// What the controller reaches outside the stores; each part left empty is the app's own.
struct HomeMoveDeps {
  UiTimers* timers = nullptr;  // the clock and the waits for uploads; the system's when none
  // One turn of the sync service's queue, after the running round and those queued; its error reaches
  // the caller only.
  std::function<QCoro::Task<>(std::function<QCoro::Task<>()>)> runInTurn;
  // A push-only round, waited for.
  std::function<QCoro::Task<>()> pushOnly;
  // The mirror copy into the future home: none when no copy ran.
  std::function<QCoro::Task<std::optional<storage::MirrorOutcome>>(
      StoreEntry, std::function<bool()>, std::function<void(const storage::MirrorProgress&)>)>
      copyTo;
  // Uploads: whether the worker drains or uploads; hold and stop it; release and drain again.
  std::function<bool()> uploadsBusy;
  std::function<QCoro::Task<>()> holdUploads;
  std::function<void()> releaseUploads;
  std::function<QCoro::Task<>(HomeStore)> saveHome;
  // The journal's text as the index holds it, none when there is no journal.
  std::function<QCoro::Task<std::optional<std::string>>()> readJournalText;
  std::function<QCoro::Task<>()> refreshBundle;
  std::function<void(const std::string&)> toast;
  std::function<void(const std::string&)> errorToast;
};
extern const Provider<HomeMoveDeps> homeMoveDepsProvider;

class HomeMoveController : public Notifier<HomeMoveState> {
 public:
  HomeMoveState build(Ref& ref) override;

  // True when this device now uses the new home.
  QCoro::Task<bool> move(StoreEntry entry);
  // True when this device switched to the home the marker names; `oldStore` given: carry what it holds.
  QCoro::Task<bool> follow(HomeMarker marker, std::shared_ptr<storage::ObjectStore> oldStore);
  // At the start of sync rounds: a move made on another device, at most every ten minutes.
  QCoro::Task<> lookForMove();
  // The home does not answer: follows the one store that says it is the home above `gen`.
  QCoro::Task<> discover(int64_t gen);
  QCoro::Task<> stopInterrupted();
  QCoro::Task<> readJournal();
  // Honoured between the move's stages while it copies.
  void requestStop();

  bool looking() const { return looking_; }
  bool stopRequested() const { return *stop_; }

 private:
  void change(const HomeMoveChange& change);
  bool fail(std::string message);
  QCoro::Task<bool> moveSteps(StoreEntry entry);
  QCoro::Task<bool> followSteps(HomeMarker marker, std::shared_ptr<storage::ObjectStore> oldStore,
                                std::shared_ptr<storage::ObjectStore>& opened, bool& held);
  QCoro::Task<bool> waitForUploadsIdle();
  QCoro::Task<std::optional<std::string>> journalValue();
  QCoro::Task<> deleteJournal();
  HomeMoveDeps& deps() { return deps_; }
  int64_t nowMs() const;

  ProviderContainer* container_ = nullptr;
  HomeMoveDeps deps_;
  bool looking_ = false;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<int64_t> lastLookMs_;
  // Counts this controller's writes and deletes of the journal: a read that began before one answers
  // with what it replaced, and is dropped.
  int64_t journalChanges_ = 0;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

extern const NotifierProvider<HomeMoveController> homeMoveProvider;

}  // namespace ombrel::stores

namespace ombrel::stores {

// The sync service's look for a move of the home, made by the container's controller.
std::vector<ProviderOverride> homeMoveWiring();

}  // namespace ombrel::stores
