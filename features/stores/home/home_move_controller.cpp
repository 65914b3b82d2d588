/*
 * Moves the home in stages and switches this device to a home that has moved. A move checks both
 * stores, writes a journal, pushes, copies, reserves the target, then writes the deciding marker
 * to the old home; whichever marker then holds that place is followed. Following walks the chain
 * of moves, checks the key bundle, carries objects over and saves the new home. The step in the
 * state and looking_ keep a move and a look from overlapping, and stop_ takes a stop request into
 * the copy. Coroutines hold a weak_ptr to life_ and test it after an await, since disposal
 * replaces life_ and the state must then be left alone.
 */
#include "features/stores/home/home_move_controller.h"

#include <QObject>
#include <coroutine>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/ui/toast_state.h"
#include "core_crypto/src/key_bundle.h"
#include "core_storage/src/common/provider_http.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/queries.h"
#include "features/stores/home/home_marker_write.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/mirror/mirror_stores.h"
#include "features/stores/records/store_providers.h"
#include "features/sync/home/home_carry.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/providers/upload_gate.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::stores {

namespace {

const ScopedLog kHomeLog("stores.home");

// Suspends a coroutine until a one-shot timer resumes it. The timer is a member because the
// awaitable stays in the suspended coroutine's frame for the whole wait; a local in await_suspend
// would be gone as soon as that returned.
struct HomeMoveWait {
  UiTimers& timers;
  std::chrono::milliseconds delay;
  std::unique_ptr<OneShotTimer> timer = nullptr;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    timer = timers.start(delay, [waiting] { waiting.resume(); });
  }
  void await_resume() const noexcept {}
};

std::string storeName(const StoreEntry& entry) {
  return entry.name.empty() ? "This store" : entry.name;
}

std::string recordName(const std::optional<storage::StoreRecord>& record) {
  return record && !record->name().empty() ? record->name() : "another store";
}

// A marker read where a store error counts as none.
std::optional<HomeMarker> markerOrNone(storage::ObjectStore& store, const sync::SyncCrypto& crypto) {
  // Store errors alone become none here. Anything else, such as a failure outside the store
  // classes, goes on to the caller.
  try {
    return readHomeMarker(store, crypto).marker;
  } catch (const storage::StoreException&) {
    return std::nullopt;
  }
}

// An exception_ptr cannot be asked for its type, so it is thrown again and sorted by the handlers.
bool isStoreFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string failureType(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException& e) {
    return e.className();
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
    return "unknown";
  }
}

// Stores without a ServerClock, or with no offset known yet, give the local time unchanged.
int64_t serverNowOf(storage::ObjectStore& store, int64_t localMs) {
  auto* clock = dynamic_cast<storage::ServerClock*>(&store);
  return serverNowMs(localMs, clock ? clock->offsetMs() : std::nullopt);
}

}  // namespace

const Provider<HomeMoveDeps> homeMoveDepsProvider(
    "homeMoveDepsProvider", [](Ref&) { return HomeMoveDeps{}; }, Lifetime::keep);

// Fills in the dependencies the provider left empty and starts the journal reads. The default
// functions capture the container pointer by value rather than this, so they do not reach into the
// controller.
HomeMoveState HomeMoveController::build(Ref& ref) {
  // The fresh state, published first: a journal read that answers before its await changes it in the build.
  setState(HomeMoveState{});
  container_ = &ref.container();
  deps_ = ref.read(homeMoveDepsProvider);
  auto* container = container_;
  if (!deps_.timers) deps_.timers = &UiTimers::system();
  if (!deps_.runInTurn)
    deps_.runInTurn = [container](std::function<QCoro::Task<>()> task) -> QCoro::Task<> {
      auto service = container->read(syncServiceProvider);
      co_await service->runExclusive(std::move(task));
    };
  if (!deps_.pushOnly)
    deps_.pushOnly = [container]() -> QCoro::Task<> {
      auto service = container->read(syncServiceProvider);
      co_await service->pushOnly();
    };
  if (!deps_.copyTo)
    deps_.copyTo = [container](StoreEntry entry, std::function<bool()> go,
                               std::function<void(const storage::MirrorProgress&)> onProgress)
        -> QCoro::Task<std::optional<storage::MirrorOutcome>> {
      // The listener is in place before the copy starts, so early progress is passed on too, and
      // it is closed once the copy has answered.
      auto watching =
          container->listen(mirrorControllerProvider, [onProgress](const MirrorOverview& overview) {
            if (overview.progress) onProgress(*overview.progress);
          });
      auto outcome =
          co_await container->notifier(mirrorControllerProvider).copyTo(std::move(entry), std::move(go));
      watching.close();
      co_return outcome;
    };
  if (!deps_.uploadsBusy)
    deps_.uploadsBusy = [container] {
      // Without a worker nothing can be uploading, so that counts as idle.
      auto worker = container->read(uploadWorkerProvider);
      if (!worker) return false;
      auto progress = worker->progress();
      return progress.draining || progress.active > 0;
    };
  if (!deps_.holdUploads)
    deps_.holdUploads = [container]() -> QCoro::Task<> {
      // The hold is placed before the await, so it is already in force while the worker is being
      // stopped off the UI thread.
      container->read(uploadHoldProvider)->hold(kHomeMoveHold);
      auto worker = container->read(uploadWorkerProvider);
      if (worker) co_await onWorker([worker] { worker->stop(); });
    };
  if (!deps_.releaseUploads)
    deps_.releaseUploads = [container] {
      // The hold has to go first, since the drain started right after it is meant to run. The
      // drain is not waited for.
      container->read(uploadHoldProvider)->release(kHomeMoveHold);
      try {
        if (auto worker = container->read(uploadWorkerProvider)) (void)worker->drain();
      } catch (...) {
        // A drain that does not start now starts with the next upload.
      }
    };
  if (!deps_.saveHome)
    deps_.saveHome = [container](HomeStore home) -> QCoro::Task<> {
      co_await container->read(secretsProvider)->saveHome(std::move(home));
    };
  if (!deps_.readJournalText)
    deps_.readJournalText = [container]() -> QCoro::Task<std::optional<std::string>> {
      auto db = container->read(databaseProvider);
      // A missing index is reported as a locked library; readJournal swallows that and leaves the
      // state alone, while stopInterrupted reports it.
      if (!db) throw LibraryLocked();
      co_return co_await onWorker([db] { return sync::db::getKv(*db, kHomeMoveJournalKey); });
    };
  if (!deps_.refreshBundle)
    deps_.refreshBundle = [container]() -> QCoro::Task<> {
      co_await container->notifier(sessionProvider).refreshBucketBundle();
    };
  if (!deps_.toast) deps_.toast = [](const std::string& text) { showToast(text); };
  if (!deps_.errorToast)
    deps_.errorToast = [](const std::string& text) { showToast(text, std::nullopt, ToastKind::error); };

  // Replacing the pointer drops the last strong reference to the old one, so weak_ptrs taken by
  // running coroutines expire and they end at their next check.
  ref.onDispose([this] { life_ = std::make_shared<bool>(true); });
  ref.listen(
      storesLibraryIdProvider,
      [this](const std::optional<std::string>& libraryId) {
        // Another library, or the same one unlocked again, may look for a move at once instead of
        // waiting out the ten minutes.
        lastLookMs_ = std::nullopt;
        if (libraryId) (void)readJournal();
      },
      true);
  // The keys can be there before the index opens: the journal is read again once it has.
  ref.listen(databaseProvider, [this](const std::shared_ptr<sync::db::LibraryDb>& db) {
    if (db && container_->read(storesLibraryIdProvider)) (void)readJournal();
  });
  return state();
}

int64_t HomeMoveController::nowMs() const {
  return deps_.timers->nowMs();
}

void HomeMoveController::change(const HomeMoveChange& change) {
  setState(state().copyWith(change));
}

// Ends a running step with a message and returns false, so callers can write co_return fail(...).
// interruptedId is kept: after a stopped or failed copy the journal still exists and the move can
// be taken up or stopped later.
bool HomeMoveController::fail(std::string message) {
  setState(state().failed(std::move(message)));
  change({.progress = [] { return std::nullopt; }});
  return false;
}

// A stop counts only while copying. From the telling step on, the deciding marker may already be
// in the old home, where other devices can read it.
void HomeMoveController::requestStop() {
  if (state().step == HomeMoveStep::copying) *stop_ = true;
}

QCoro::Task<std::optional<std::string>> HomeMoveController::journalValue() {
  co_return co_await deps_.readJournalText();
}

// The counter goes up before the await, so a read already on its way is recognised as outdated
// even if it answers before the delete is done.
QCoro::Task<> HomeMoveController::deleteJournal() {
  auto db = container_->read(databaseProvider);
  if (!db) throw LibraryLocked();
  ++journalChanges_;
  co_await onWorker([db] { sync::db::deleteKv(*db, kHomeMoveJournalKey); });
}

QCoro::Task<> HomeMoveController::readJournal() {
  std::weak_ptr<bool> life = life_;
  // If this is 3 and a move writes its journal meanwhile, the counter is 4 when the read answers
  // and the result is dropped. Otherwise an old "no journal" could clear the interruptedId that
  // the move has just set.
  const int64_t asked = journalChanges_;
  try {
    auto journal = parseJournal(co_await journalValue());
    if (life.expired() || journalChanges_ != asked) co_return;
    change({.interruptedId = [&]() -> std::optional<std::string> {
      if (!journal) return std::nullopt;
      return journal->target;
    }});
  } catch (...) {
    // A closed index or a locked library: the state stays as it was.
  }
}

// The checks and the change that sets step run without an await between them, so on the UI thread
// a second call cannot slip in and start another move.
QCoro::Task<bool> HomeMoveController::move(StoreEntry entry) {
  if (state().step) co_return false;
  if (looking_) co_return fail(kLookingElsewhere);
  if (auto blocker = homeBlocker(entry)) {
    change({.error = [&] { return blocker; }});
    co_return false;
  }
  *stop_ = false;
  // The getters capture by reference, which holds because change() calls them before it returns.
  // Do not store a HomeMoveChange built this way for later.
  change({.targetId = [&] { return entry.id; },
          .step = [] { return HomeMoveStep::copying; },
          .progress = [] { return std::nullopt; },
          .error = [] { return std::nullopt; }});
  std::weak_ptr<bool> life = life_;
  try {
    bool moved = co_await moveSteps(entry);
    co_return moved;
  } catch (...) {
    auto error = std::current_exception();
    if (life.expired()) co_return false;
    // A library locked in the middle of a move gets its own text and no log warning.
    if (isLockedError(error)) co_return fail(kLibraryLocked);
    kHomeLog.w("moving the home failed", error);
    co_return fail(moveFailedText(error));
  }
}

// The order carries the guarantees: until the marker is written to the old home, devices keep
// starting from there, so an earlier exit moves nothing. After that write the move is decided, and
// a failure can only delay this device's own switch.
QCoro::Task<bool> HomeMoveController::moveSteps(StoreEntry entry) {
  std::weak_ptr<bool> life = life_;
  const std::string name = storeName(entry);
  auto libraryId = container_->read(storesLibraryIdProvider);
  if (!libraryId) throw LibraryLocked();
  auto home = container_->read(homeStoreProvider);
  auto oldHome = container_->read(objectStoreProvider);
  auto crypto = container_->read(syncCryptoProvider);
  if (!home || !oldHome || !crypto) throw LibraryLocked();
  // A home without an id of its own is known by the library's id, and its record is looked up and
  // saved under that.
  const std::string homeId = home->id().value_or(*libraryId);
  if (!entry.open() || !entry.record) throw storage::StoreUnavailable("the target store is not open");
  auto target = entry.store;

  // A WebDAV target that never showed what it does with conditions shows it now.
  const auto& config = entry.record->config();
  auto* webdav = dynamic_cast<storage::WebDavObjectStore*>(target.get());
  // The probe is left out only if the record holds both answers; a config with ifNoneMatch alone
  // is probed as well. The raw pointer stays valid during the await because target shares
  // ownership of the store.
  if (webdav && !(config.is_object() && config.contains("ifNoneMatch") && config.contains("ifMatch"))) {
    auto probe = co_await onWorker([webdav] { return webdav->probe(); });
    if (life.expired()) co_return false;
    if (!probe.ok) co_return fail(probeFailedText(name));
  }
  if (auto problem =
          homeSafetyProblem(*target, entry.name.empty() ? std::nullopt : std::optional(entry.name)))
    co_return fail(*problem);
  // The old home decides between devices moving at once: without both conditions it cannot.
  const std::string homeName = home->label();
  auto oldProblem =
      co_await onWorker([oldHome, homeName] { return homeConditionProblem(*oldHome, homeName); });
  if (life.expired()) co_return false;
  if (oldProblem) co_return fail(*oldProblem);
  // The journal of this move is not written yet, so a stop at this point leaves nothing of it to
  // clear up.
  if (*stop_) co_return fail(kStoppedNothingMoved);

  // One above the home this device knows: from generation 4 it claims 5. Another device that
  // starts from 4 claims 5 too, and the old home's marker settles which of them holds.
  const int64_t gen = home->gen() + 1;
  auto db = container_->read(databaseProvider);
  if (!db) throw LibraryLocked();
  const std::string journal = journalText({entry.id, gen});
  ++journalChanges_;
  // Written before the record, the push and the copy, so that a crash in any of them leaves a
  // trace that readJournal finds after the next unlock.
  co_await onWorker([db, journal] { db->putKv(kHomeMoveJournalKey, journal); });
  if (life.expired()) co_return false;
  change({.interruptedId = [&] { return entry.id; }});

  // The old home stays one of the library's stores that hold everything.
  auto records = container_->read(storeRecordsProvider);
  auto all = co_await onWorker([records] { return records->all(); });
  if (life.expired()) co_return false;
  std::optional<storage::StoreRecord> own;
  for (const auto& listed : all)
    if (listed.id == homeId && listed.record) own = listed.record;
  // An existing record keeps its name, creation time and extra data. Without one the home's label
  // is used and a creation time of 1, which makes the store count as very old where ages are
  // compared.
  storage::StoreRecord kept(homeId, std::string(storage::nameOf(home->kind())),
                            own && !own->name().empty() ? own->name() : home->label(), "library",
                            home->config(), own ? own->createdMs() : 1, false,
                            own ? own->extra() : Json::object());
  co_await saveStoreRecord(*container_, kept);
  if (life.expired()) co_return false;

  // Waited for, so that what is still pending on this device, the record just saved included, has
  // been pushed before the copy begins.
  co_await deps_.pushOnly();
  if (life.expired()) co_return false;

  // The copy gets its own share of the flag, so its check stays valid even if the controller goes
  // away while it runs.
  auto stop = stop_;
  auto outcome = co_await deps_.copyTo(
      entry, [stop] { return !*stop; },
      [this, life](const storage::MirrorProgress& progress) {
        // Progress that arrives after the copying step is dropped; it would otherwise put back the
        // value cleared at the change to the next step.
        if (life.expired() || state().step != HomeMoveStep::copying) return;
        change({.progress = [&] { return progress; }});
      });
  if (life.expired()) co_return false;
  // Tested before the outcome, so a stop is reported as a stop whatever the copy answered, and
  // even a complete copy does not go on to the markers.
  if (*stop_) co_return fail(stoppedAfterCopyText(name));
  if (!outcome) co_return fail(kNoCopyRan);
  if (*outcome != storage::MirrorOutcome::complete) co_return fail(copyFailedText(name));

  change({.step = [] { return HomeMoveStep::telling; }, .progress = [] { return std::nullopt; }});
  const std::string targetId = entry.id;
  const HomeMarker ours{targetId, gen, entry.record, serverNowOf(*oldHome, nowMs())};
  // The target is reserved before the old home points to it. If the app ends between the two
  // writes, the old home still decides and the journal names the reservation to withdraw. A marker
  // in the target that names a further home is left for followSteps, which replaces it if its
  // generation is lower.
  auto held = co_await onWorker([target, oldHome, crypto, ours, targetId, gen] {
    auto present = readHomeMarker(*target, *crypto).marker;
    if (!present || !present->target)
      target->put(kHomeMarkerKey,
                  writeHomeMarker(*crypto, HomeMarker{targetId, gen, std::nullopt, std::nullopt}));
    return writeHomeMarkerOnce(*oldHome, *crypto, ours);
  });
  if (life.expired()) co_return false;

  // movedMs is compared too, because store and generation can match by coincidence: two devices
  // may both move to the same store at generation 5, one at 1000 and one at 1200, and only one of
  // those markers is ours.
  if (held.homeId == ours.homeId && held.gen == ours.gen && held.movedMs == ours.movedMs) {
    // The move is decided, so there is nothing left to interrupt. If the switch below fails,
    // lookForMove finds the marker's higher generation and tries again without the journal.
    co_await deleteJournal();
    if (life.expired()) co_return false;
    change({.step = [] { return HomeMoveStep::switching; }, .interruptedId = [] { return std::nullopt; }});
    bool switched = false;
    // The turn may wait behind other rounds, hence the check of life at its start. Capturing
    // switched by reference holds because this coroutine stays suspended until the turn is over.
    co_await deps_.runInTurn([this, held, oldHome, &switched, life]() -> QCoro::Task<> {
      if (life.expired()) co_return;
      switched = co_await follow(held, oldHome);
    });
    if (life.expired()) co_return false;
    if (!switched) co_return fail(cannotSwitchYetText(name));
    kHomeLog.i("the home moved to a " + std::string(storage::nameOf(*entry.kind)) + " store");
    change({.step = [] { return std::nullopt; }, .progress = [] { return std::nullopt; }});
    co_return true;
  }

  // Another device moved first: withdraw this move's reservation unless the winner went to the same store.
  co_await onWorker(
      [target, crypto, targetId, gen, held] { dropLeftoverMarker(*target, *crypto, targetId, gen, held); });
  if (life.expired()) co_return false;
  co_await deleteJournal();
  if (life.expired()) co_return false;
  change({.interruptedId = [] { return std::nullopt; }});
  kHomeLog.i("another device moved the home first, following it");
  // The result is not used: the move asked for did not happen, so the answer is a failure even
  // when this device has switched to the winner's store.
  co_await deps_.runInTurn([this, held, oldHome, life]() -> QCoro::Task<> {
    if (life.expired()) co_return;
    co_await follow(held, oldHome);
  });
  if (life.expired()) co_return false;
  co_return fail(otherDeviceMovedText(held.target ? std::optional(recordName(held.target)) : std::nullopt));
}

QCoro::Task<bool> HomeMoveController::waitForUploadsIdle() {
  std::weak_ptr<bool> life = life_;
  // Twenty waits of 500 ms make about ten seconds, and the check after the loop covers the last
  // wait.
  for (int check = 0; check < kUploadIdleChecks; ++check) {
    if (!deps_.uploadsBusy()) co_return true;
    co_await HomeMoveWait{*deps_.timers, std::chrono::milliseconds(kUploadIdleCheckMs)};
    if (life.expired()) co_return false;
  }
  co_return !deps_.uploadsBusy();
}

// Wraps followSteps so that the opened store is closed and held uploads are released on all its
// ways out. The exception is kept and thrown again later because co_await is not allowed inside a
// catch handler.
QCoro::Task<bool> HomeMoveController::follow(HomeMarker marker,
                                             std::shared_ptr<storage::ObjectStore> oldStore) {
  std::weak_ptr<bool> life = life_;
  std::shared_ptr<storage::ObjectStore> opened;
  bool held = false;
  std::exception_ptr failure;
  bool followed = false;
  try {
    followed = co_await followSteps(std::move(marker), std::move(oldStore), opened, held);
  } catch (...) {
    failure = std::current_exception();
  }
  if (opened) co_await onWorker([opened] { closeOpenedStore(opened); });
  // held tells whether the hold was reached. After disposal the release is left out, as it would
  // work on the container.
  if (held && !life.expired()) deps_.releaseUploads();
  if (failure) std::rethrow_exception(failure);
  co_return followed;
}

QCoro::Task<bool> HomeMoveController::followSteps(HomeMarker marker,
                                                  std::shared_ptr<storage::ObjectStore> oldStore,
                                                  std::shared_ptr<storage::ObjectStore>& opened, bool& held) {
  std::weak_ptr<bool> life = life_;
  auto libraryId = container_->read(storesLibraryIdProvider);
  auto crypto = container_->read(syncCryptoProvider);
  auto db = container_->read(databaseProvider);
  if (!libraryId || !crypto || !db) throw LibraryLocked();
  const auto current = container_->read(homeStoreProvider);
  // With no home known, a marker of generation 1 or more already counts as newer.
  const int64_t currentGen = current ? current->gen() : 0;
  if (!marker.target) co_return false;

  auto walk =
      co_await onWorker([marker, currentGen, crypto] { return walkMoves(marker, currentGen, *crypto); });
  // Handed to the caller before any return, so that follow can close the store even when this
  // coroutine ends on the next line.
  opened = walk.store;
  if (life.expired()) co_return false;
  if (walk.newerVersion) {
    auto text = cannotReachText(CannotReach::newerVersion, *walk.newerVersion);
    change({.cannotReach = [&] { return text; }});
    co_return false;
  }
  if (!walk.last || !walk.store) co_return false;
  // The end of the chain counts, not the marker passed in: if A moved to B and B to C, this device
  // goes straight to C.
  const HomeMarker last = *walk.last;
  const std::string name = recordName(last.target);
  auto newHome = HomeStore::fromRecord(*last.target, last.gen, *libraryId, last.movedMs);
  auto store = walk.store;

  try {
    enum class Bundle { ours, other, none };
    const std::string ownLibrary = *libraryId;
    // The store must hold this library's key bundle before anything is written to it. A missing
    // bundle means no library yet, one that does not parse counts as another library, and other
    // store errors go to the outer handler as unreachable.
    auto bundle = co_await onWorker([store, ownLibrary] {
      storage::ObjectData object;
      try {
        object = store->getObject(crypto::kKeyBundleObjectKey);
      } catch (const storage::ObjectNotFound&) {
        return Bundle::none;
      }
      try {
        return crypto::KeyBundleV1::parse(object.bytes).libraryId() == ownLibrary ? Bundle::ours
                                                                                  : Bundle::other;
      } catch (const std::exception&) {
        return Bundle::other;
      }
    });
    if (life.expired()) co_return false;
    if (bundle != Bundle::ours) {
      auto text =
          cannotReachText(bundle == Bundle::other ? CannotReach::otherLibrary : CannotReach::noLibrary, name);
      change({.cannotReach = [&] { return text; }});
      co_return false;
    }

    // discover passes no old store, since the old home refused to answer; there is nothing to
    // carry from it and uploads need no hold.
    if (oldStore) {
      co_await deps_.holdUploads();
      held = true;
      if (life.expired()) co_return false;
      // Uploads must be idle before the carry, or one could still finish in the old home after its
      // objects were looked through. Giving up here changes no home, and follow releases the hold.
      if (!co_await waitForUploadsIdle()) {
        kHomeLog.i("uploads still running, following the home later");
        co_return false;
      }
      std::string deviceId = co_await container_->future(deviceIdProvider);
      if (life.expired()) co_return false;
      auto movedMs = last.movedMs;
      int64_t carried = co_await onWorker([oldStore, store, db, deviceId, movedMs] {
        return carryToNewHome(*db, deviceId, *oldStore, *store, movedMs);
      });
      if (life.expired()) co_return false;
      if (carried > 0) kHomeLog.i("carried " + std::to_string(carried) + " objects to the new home");
    }

    const std::string storeId = last.target->id();
    const int64_t gen = last.gen;
    co_await onWorker([store, crypto, storeId, gen] {
      auto present = readHomeMarker(*store, *crypto).marker;
      // For generation 5 a missing marker or one of 3 is replaced, while one of 5 or 7 stays. This
      // also clears the note a former home still carries from when it was left.
      if (!present || present->gen < gen)
        store->put(kHomeMarkerKey,
                   writeHomeMarker(*crypto, HomeMarker{storeId, gen, std::nullopt, std::nullopt}));
    });
    if (life.expired()) co_return false;

    // Saved before the provider changes: if saving fails, the running app stays with the old home,
    // as it would after a restart.
    co_await deps_.saveHome(newHome);
    if (life.expired()) co_return false;
    container_->notifier(homeStoreProvider).set(newHome);
    co_await deleteJournal();
    if (life.expired()) co_return false;
    change({.interruptedId = [] { return std::nullopt; }, .cannotReach = [] { return std::nullopt; }});
    deps_.toast("The library's home is now " + name + ".");
    co_await deps_.refreshBundle();
    co_return true;
  } catch (...) {
    auto error = std::current_exception();
    // Store failures become a text in the state. Locked libraries and other errors are thrown on
    // to the caller, as is everything once the controller is disposed.
    if (!isStoreFailure(error) || life.expired()) throw;
    kHomeLog.w("following the home failed: " + failureType(error));
    auto text = cannotReachText(CannotReach::unreachable, name);
    change({.cannotReach = [&] { return text; }});
    co_return false;
  }
}

QCoro::Task<> HomeMoveController::lookForMove() {
  if (looking_ || state().step) co_return;
  const int64_t now = nowMs();
  // After a look at 1,000,000 one at 1,300,000 is skipped and one at 1,600,000 runs. A clock set
  // back, say to 900,000, does not block the look.
  if (lastLookMs_ && now >= *lastLookMs_ && now - *lastLookMs_ < kLookForMoveEveryMs) co_return;
  std::weak_ptr<bool> life = life_;
  looking_ = true;
  lastLookMs_ = now;
  try {
    auto home = container_->read(homeStoreProvider);
    auto store = container_->read(objectStoreProvider);
    auto crypto = container_->read(syncCryptoProvider);
    if (home && store && crypto) {
      std::optional<HomeMarker> marker;
      std::exception_ptr refused;
      try {
        marker = co_await onWorker([store, crypto] { return readHomeMarker(*store, *crypto).marker; });
      } catch (const storage::StoreException& error) {
        // An error worth retrying waits for a later look. One that is not means the home refuses
        // this device, and then the other stores are asked. The handler just records it, since
        // discover has to be awaited outside.
        if (!error.retryable())
          refused = std::current_exception();
        else
          marker = std::nullopt;
      }
      if (!life.expired()) {
        if (refused) {
          kHomeLog.w("the home refused the look for a move: " + failureType(refused));
          co_await discover(home->gen());
        } else if (marker && marker->target && marker->gen > home->gen()) {
          // Called directly, without runInTurn: looks are made at the start of a sync round, and a
          // queued turn would wait for that same round to end.
          co_await follow(*marker, store);
        }
      }
    }
  } catch (...) {
    auto error = std::current_exception();
    if (!isLockedError(error)) kHomeLog.w("looking for a move of the home failed: " + failureType(error));
  }
  if (!life.expired()) looking_ = false;
}

QCoro::Task<> HomeMoveController::discover(int64_t gen) {
  std::weak_ptr<bool> life = life_;
  auto crypto = container_->read(syncCryptoProvider);
  if (!crypto) throw LibraryLocked();
  auto targets = container_->read(mirrorTargetsProvider);
  struct Claim {
    StoreEntry entry;
    int64_t gen;
  };
  // A store claims to be the home when its marker has no target, names the store itself and has a
  // generation above the known one: with 4 known, 5 counts and 4 does not. Stores that fail to
  // answer are passed over.
  auto claims = co_await onWorker([targets, crypto, gen] {
    std::vector<Claim> found;
    for (const auto& entry : targets) {
      if (!entry.store || !entry.record) continue;
      auto marker = markerOrNone(*entry.store, *crypto);
      if (marker && !marker->target && marker->homeId == entry.id && marker->gen > gen)
        found.push_back({entry, marker->gen});
    }
    return found;
  });
  if (life.expired() || claims.empty()) co_return;
  std::vector<HomeClaim> ordered;
  for (const auto& claim : claims)
    ordered.push_back({claim.entry.id, claim.gen});
  auto chosen = claimToFollow(ordered);
  if (!chosen) {
    kHomeLog.w(kTwoHomesClaim);
    co_return;
  }
  const auto& claim = claims[*chosen];
  kHomeLog.i("the home cannot be reached and a store says it is the home");
  // Claim markers have no target, and follow refuses those, so a move marker is built from the
  // store's own record.
  co_await follow(HomeMarker{claim.entry.id, claim.gen, claim.entry.record, std::nullopt}, nullptr);
}

// Withdraws the reservation of an interrupted move and then deletes its journal. In that order a
// failure while withdrawing leaves the journal, and the stop can be tried again.
QCoro::Task<> HomeMoveController::stopInterrupted() {
  std::weak_ptr<bool> life = life_;
  try {
    auto journal = parseJournal(co_await journalValue());
    if (life.expired()) co_return;
    if (journal) {
      auto stores = container_->read(libraryStoresProvider);
      auto crypto = container_->read(syncCryptoProvider);
      auto home = container_->read(objectStoreProvider);
      const StoreEntry* entry = stores.entryById(journal->target);
      // The pointer leads into the local stores, which lives as long as this coroutine. A target
      // that has become the home keeps its marker.
      if (entry && entry->open() && !entry->home && crypto) {
        auto target = entry->store;
        auto j = *journal;
        co_await onWorker([target, crypto, home, j] {
          // A move of another device to the same store at this generation keeps the reservation.
          std::optional<HomeMarker> winner = home ? markerOrNone(*home, *crypto) : std::nullopt;
          dropLeftoverMarker(*target, *crypto, j.target, j.gen, winner);
        });
        if (life.expired()) co_return;
      }
    }
    co_await deleteJournal();
    if (life.expired()) co_return;
    change({.error = [] { return std::nullopt; }, .interruptedId = [] { return std::nullopt; }});
  } catch (...) {
    auto error = std::current_exception();
    if (life.expired()) co_return;
    kHomeLog.w("stopping the move of the home failed: " + failureType(error));
    deps_.errorToast(storage::errorMessage(error, std::string("stop the move")));
  }
}

const NotifierProvider<HomeMoveController> homeMoveProvider(
    "homeMoveProvider", [] { return std::make_unique<HomeMoveController>(); }, Lifetime::keep);

}  // namespace ombrel::stores

namespace ombrel::stores {

namespace {

// Lets the sync service ask for a look through an interface without knowing the controller. The
// container is held by reference and has to outlive this object.
class ControllerMoveLook final : public HomeMoveLook {
 public:
  explicit ControllerMoveLook(ProviderContainer& container) : container_(container) {}
  QCoro::Task<> lookForMove() override { co_await container_.notifier(homeMoveProvider).lookForMove(); }

 private:
  ProviderContainer& container_;
};

}  // namespace

std::vector<ProviderOverride> homeMoveWiring() {
  return {homeMoveLookProvider.overrideWith([](Ref& ref) -> std::shared_ptr<HomeMoveLook> {
    return std::make_shared<ControllerMoveLook>(ref.container());
  })};
}

}  // namespace ombrel::stores
