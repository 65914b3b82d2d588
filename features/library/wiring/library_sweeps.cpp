/*
 * Schedules cache clearing with timers on the thread that calls it and hands the disk work to the
 * blocking pool. locked() starts the emptying and two one-shot timers, which unlocked() drops
 * again; startDaily() runs apart from both. libraryLockHooks() wraps these steps for the app lock
 * and finds the LibrarySweeps object through its provider at each call.
 */
#include "features/library/wiring/library_sweeps.h"

#include "features/library/providers/thumb_providers.h"

#include <QtConcurrent/QtConcurrentRun>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core_media/src/thumbnailer.h"
#include "features/library/originals/original_cache.h"
#include "features/library/screens/decoded_thumbs.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/wiring/library_wiring.h"

namespace ombrel {

namespace {

const ScopedLog sweepLog("sweep");

// Timers fire a second after the five-minute and the one-hour marks.
constexpr int kSoonMs = 301'000;
constexpr int kLaterMs = 3'601'000;
constexpr int kDailyMs = 86'400'000;

// Runs `work` off the UI thread; a failure is logged under its name and goes no further.
void track(std::string what, std::function<void()> work) {
  (void)QtConcurrent::run(&blockingPool(), [what = std::move(what), work = std::move(work)] {
    freeCryptoStateAsThisThreadEnds();
    try {
      work();
    } catch (const std::exception& error) {
      // Only the exception's type is logged, not its message.
      sweepLog.w(what + " failed: " + typeid(error).name());
    } catch (...) {
      sweepLog.w(what + " failed: unknown");
    }
  });
}

// The timer is already running when returned and stops when its owner drops it. That is why soon_
// and later_ may capture a plain this: they cannot outlive the object.
std::unique_ptr<QTimer> timerOf(int ms, bool once, std::function<void()> fire) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(ms);
  timer->setSingleShot(once);
  QObject::connect(timer.get(), &QTimer::timeout, std::move(fire));
  timer->start();
  return timer;
}

}  // namespace

// The sweeper is given the cache itself, not the shared pointer, so the tasks below capture both
// to keep the cache alive while they run.
LibrarySweeps::LibrarySweeps(std::shared_ptr<library::OriginalCache> originals,
                             std::filesystem::path cacheDir)
    : originals_(std::move(originals)),
      sweeper_(std::make_shared<library::CacheSweeper>(*originals_, std::move(cacheDir))) {}

LibrarySweeps::~LibrarySweeps() = default;

// daily_ marks that this has run, so later calls do nothing. The check is called once by hand
// because the repeating timer first fires after a full day.
void LibrarySweeps::startDaily() {
  if (daily_) return;
  auto ageCheck = [originals = originals_] {
    track("the age check", [originals] { originals->ageCheck(); });
  };
  ageCheck();
  track("clearing old frames", [] { media::Thumbnailer::sweepLeftoverFrames(); });
  daily_ = timerOf(kDailyMs, false, ageCheck);
}

// A second call while locked leaves the running timers alone, so the countdown is measured from
// the first.
void LibrarySweeps::locked() {
  if (locked_) return;
  locked_ = true;
  track("emptying the originals cache", [sweeper = sweeper_, originals = originals_] { sweeper->start(); });
  soon_ = timerOf(kSoonMs, true, [this] { runDue(); });
  later_ = timerOf(kLaterMs, true, [this] { runDue(); });
}

// Dropping the timers stops sweeps that are not yet due; work already handed to the pool is not
// recalled. The stop is sent even if locked() never ran.
void LibrarySweeps::unlocked() {
  locked_ = false;
  soon_.reset();
  later_.reset();
  track("unlocking the originals cache", [sweeper = sweeper_, originals = originals_] { sweeper->stop(); });
}

void LibrarySweeps::runDue() {
  track("clearing copies after a lock", [sweeper = sweeper_, originals = originals_] { sweeper->runDue(); });
}

const Provider<std::shared_ptr<LibrarySweeps>> cacheSweeperProvider(
    "cacheSweeperProvider",
    [](Ref& ref) {
      return std::make_shared<LibrarySweeps>(ref.watch(originalCacheProvider),
                                             ref.watch(appDirsProvider).cache());
    },
    Lifetime::keep);

LockCacheHooks libraryLockHooks(ProviderContainer& container) {
  // A hook that finds no library (no cache folder yet) has nothing to do.
  auto withSweeps = [&container](void (LibrarySweeps::*step)()) {
    // The container is held by reference and must outlive the hooks. The shared pointer keeps the
    // object alive for the length of the step.
    return [&container, step] {
      std::shared_ptr<LibrarySweeps> sweeps;
      try {
        sweeps = container.read(cacheSweeperProvider);
      } catch (const std::exception&) {
        return;
      }
      ((*sweeps).*step)();
    };
  };
  LockCacheHooks hooks;
  hooks.clearDecodedImages = [&container] {
    // This comes first because it needs no provider: the decoded images go even when the thumbnail
    // cache cannot be made.
    DecodedThumbs::shared().clear();
    try {
      container.read(thumbCacheProvider)->clearMemory();
    } catch (const std::exception&) {
    }
  };
  hooks.scheduleSweeps = withSweeps(&LibrarySweeps::startDaily);
  hooks.sweepWhileLocked = withSweeps(&LibrarySweeps::locked);
  hooks.unlocked = withSweeps(&LibrarySweeps::unlocked);
  hooks.runDueSweeps = withSweeps(&LibrarySweeps::runDue);
  return hooks;
}

}  // namespace ombrel
