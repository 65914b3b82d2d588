#pragma once

// Computers whose app has the home move wired in, on real stores: the S3 stand-in and Apache WebDAV. Free
// of the test framework (a wait that runs out throws), so that the benchmarks drive moves with it too.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/worker.h"
#include "core/home_marker/home_marker.h"
#include "core/session/library_wiring.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "core_sync/src/db/queries.h"
#include "features/stores/home/home_move_controller.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/records/store_providers.h"
#include "features/upload/providers/upload_gate.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"
#include "testing/src/sync_computer.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::stores::home_rig {

using storage::StoreRecord;
using storage::StoreRole;

// The device's uploads as the move sees them.
struct Uploads {
  bool busy = false;
  UploadHold hold;
  int released = 0;
};

struct Seen {
  std::vector<std::string> toasts;
};

// The controller's reads of the move's journal. Held: each read takes the index's text at once, as the
// real one does, and answers only when `answer` is called, so that a test orders it after later writes.
struct JournalReads {
  bool hold = false;
  std::vector<std::coroutine_handle<>> waiting;
  void answer() {
    auto resumed = std::move(waiting);
    waiting.clear();
    for (auto handle : resumed)
      handle.resume();
  }
};

struct HeldRead {
  JournalReads& reads;
  bool await_ready() const noexcept { return !reads.hold; }
  void await_suspend(std::coroutine_handle<> handle) { reads.waiting.push_back(handle); }
  void await_resume() const noexcept {}
};

inline std::vector<ProviderOverride> homeMoveOverrides(std::shared_ptr<Uploads> uploads,
                                                       std::shared_ptr<Seen> seen,
                                                       std::shared_ptr<JournalReads> reads) {
  auto all = homeMoveWiring();
  all.push_back(mirrorControllerDepsProvider.overrideWith([](Ref& ref) {
    MirrorControllerDeps deps;
    deps.timers = ref.read(syncTimersProvider);
    deps.uploadsIdle = [] { return true; };
    deps.gateReason = [] { return std::optional<std::string>(); };
    deps.errorToast = [](const std::string&) {};
    return deps;
  }));
  all.push_back(homeMoveDepsProvider.overrideWith([uploads, seen, reads](Ref& ref) {
    HomeMoveDeps deps;
    auto* container = &ref.container();
    deps.readJournalText = [container, reads]() -> QCoro::Task<std::optional<std::string>> {
      auto db = container->read(databaseProvider);
      if (!db) throw LibraryLocked();
      auto text = sync::db::getKv(*db, kHomeMoveJournalKey);
      co_await HeldRead{*reads};
      co_return text;
    };
    deps.timers = ref.read(syncTimersProvider);
    deps.uploadsBusy = [uploads] { return uploads->busy; };
    deps.holdUploads = [uploads]() -> QCoro::Task<> {
      uploads->hold.hold(kHomeMoveHold);
      co_return;
    };
    deps.releaseUploads = [uploads] {
      uploads->hold.release(kHomeMoveHold);
      ++uploads->released;
    };
    deps.toast = [seen](const std::string& text) { seen->toasts.push_back(text); };
    deps.errorToast = [seen](const std::string& text) { seen->toasts.push_back(text); };
    return deps;
  }));
  return all;
}

struct MoveComputer : ombrel::testing::Computer {
  explicit MoveComputer(std::shared_ptr<Uploads> u = std::make_shared<Uploads>(),
                        std::shared_ptr<Seen> s = std::make_shared<Seen>(),
                        std::shared_ptr<JournalReads> r = std::make_shared<JournalReads>())
      : Computer(homeMoveOverrides(u, s, r)), uploads(u), seen(s), journalReads(r) {}
  // The rounds, the mirror passes and the store calls under way end here, while the servers still
  // answer: none of them goes on into the next test and holds the blocking pool there.
  ~MoveComputer() {
    if (running) quiesce();
    ombrel::testing::spinUntil(
        [&] {
          timers.advance(std::chrono::milliseconds(500));
          return blockingPool().activeThreadCount() == 0;
        },
        120'000);
  }

  HomeMoveController& controller() { return device.container().notifier(homeMoveProvider); }
  const HomeMoveState& state() { return device.container().read(homeMoveProvider); }
  std::optional<HomeStore> home() { return device.container().read(homeStoreProvider); }
  std::shared_ptr<sync::SyncCrypto> crypto() { return device.container().read(syncCryptoProvider); }
  std::optional<std::string> journal() {
    return sync::db::getKv(*device.container().read(databaseProvider), kHomeMoveJournalKey);
  }
  void addStore(const StoreRecord& record) {
    ombrel::testing::await(saveStoreRecord(device.container(), record));
    if (!ombrel::testing::spinUntil([&] { return entry(record.id()).has_value(); }))
      throw std::runtime_error("the store " + record.id() + " did not reach the library's stores");
  }
  std::optional<StoreEntry> entry(const std::string& id) {
    try {
      auto stores = device.container().read(libraryStoresProvider);
      if (auto* found = stores.entryById(id)) return *found;
    } catch (...) {
    }
    return std::nullopt;
  }
  // Runs the task to its end while the fake clock moves on half a second at a time; throws when it has
  // not ended within `timeoutMs` of real time.
  template <class T>
  T drive(QCoro::Task<T> task, int timeoutMs = 180'000) {
    // On the heap: a task that outlives a failed wait still has somewhere to write.
    struct Outcome {
      std::optional<T> result;
      std::exception_ptr failure;
      bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto run = [](QCoro::Task<T> inner, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
      try {
        into->result = co_await std::move(inner);
      } catch (...) {
        into->failure = std::current_exception();
      }
      into->done = true;
    };
    auto running = run(std::move(task), outcome);
    if (realPace) {
      waitAtRealPace([&] { return outcome->done; }, timeoutMs);
    } else {
      ombrel::testing::spinUntil(
          [&] {
            if (!outcome->done) timers.advance(std::chrono::milliseconds(500));
            return outcome->done;
          },
          timeoutMs);
    }
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    if (!outcome->result) throw std::runtime_error("the task did not end");
    return *outcome->result;
  }
  // Runs the event loop, sleeping while it has nothing to do (a timer wakes it every 20 ms), and moves the
  // fake clock on by the real time passed, until `done` or `timeoutMs`.
  void waitAtRealPace(const std::function<bool()>& done, int timeoutMs) {
    QTimer wake;
    wake.start(20);
    QDeadlineTimer deadline(timeoutMs);
    auto last = std::chrono::steady_clock::now();
    while (!done() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      auto passed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last);
      if (passed.count() > 0) {
        timers.advance(passed);
        last += passed;
      }
    }
  }
  void driveVoid(QCoro::Task<> task) {
    auto wrap = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
      co_await std::move(inner);
      co_return true;
    };
    drive(wrap(std::move(task)));
  }

  std::shared_ptr<Uploads> uploads;
  std::shared_ptr<Seen> seen;
  std::shared_ptr<JournalReads> journalReads;
  // Set: `drive` moves the fake clock on by the real time passed rather than half a second a spin, so that
  // the app's timers fire as often as they would outside the tests (the benchmarks).
  bool realPace = false;
};

inline std::optional<HomeMarker> markerIn(storage::ObjectStore& store, const sync::SyncCrypto& crypto) {
  return readHomeMarker(store, crypto).marker;
}

// A real store and its record, as the library lists it.
struct Place {
  HomeStore home;
  std::shared_ptr<storage::ObjectStore> store;
  StoreRecord record(const std::string& id, const std::string& name) const {
    return StoreRecord(id, std::string(storage::nameOf(home.kind())), name, "library", home.config(), 100);
  }
};

inline Place s3Place(ombrel::testing::S3StandIn& server, const std::string& name = "Bucket") {
  const auto& o = server.options();
  storage::S3Config config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey,
                           o.secretKey);
  HomeStore home(StoreKind::s3, config.toJson(), name);
  return {home, openStore(StoreKind::s3, home.config())};
}

inline Place davPlace(const std::string& rootUrl, const std::string& user, const std::string& password,
                      const std::string& name = "Apache") {
  storage::WebDavConfig config(rootUrl, user, password);
  HomeStore home(StoreKind::webdav, config.toJson(), name);
  return {home, openStore(StoreKind::webdav, home.config())};
}

}  // namespace ombrel::stores::home_rig
