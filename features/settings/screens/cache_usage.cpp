/*
 * Polls the disk use of two caches on a worker and clears them on request. A CacheMeter, owned by
 * the returned handle, ties a timer to a sink; measureOnce runs one measure and delivers its
 * figures or its failure, unless the handle went in the meantime. Clearing ends by invalidating
 * the provider, so new figures need not wait for the next tick.
 */
#include "features/settings/screens/cache_usage.h"

#include <QTimer>
#include <memory>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/library/originals/original_cache.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/wiring/library_wiring.h"

namespace ombrel::settings {
namespace {

const ScopedLog kCacheLog("settings");

// One running measure: the timer and whether a measure is under way, dropped with the handle.
struct CacheMeter {
  std::function<CacheUsage()> measure;
  StreamSink<CacheUsage> sink;
  QTimer timer;
  bool running = false;
};

QCoro::Task<> measureOnce(std::weak_ptr<CacheMeter> weak) {
  auto meter = weak.lock();
  // A tick that finds a measure under way is dropped, not queued: with a 5 s interval, a measure
  // taking 12 s makes the ticks at 5 and 10 return here.
  if (!meter || meter->running) co_return;
  meter->running = true;
  auto measure = meter->measure;
  // The strong reference goes before the suspension; held across it, it would keep the meter and
  // its timer alive after the handle is dropped, until the measure ended.
  meter.reset();
  std::exception_ptr failure;
  CacheUsage usage;
  try {
    usage = co_await onWorker([measure] { return measure(); });
  } catch (...) {
    failure = std::current_exception();
  }
  meter = weak.lock();
  if (!meter) co_return;
  meter->running = false;
  if (failure) {
    if (meter->sink.onError) meter->sink.onError(failure);
  } else {
    meter->sink.onValue(usage);
  }
}

}  // namespace

StreamHandle measureCacheUsage(std::function<CacheUsage()> measure, StreamSink<CacheUsage> sink,
                               std::chrono::milliseconds every) {
  auto meter = std::make_shared<CacheMeter>();
  meter->measure = std::move(measure);
  meter->sink = std::move(sink);
  std::weak_ptr<CacheMeter> weak = meter;
  meter->timer.setInterval(every);
  // A strong pointer captured here would form a cycle, since the meter owns the timer, and the
  // meter would never be freed.
  QObject::connect(&meter->timer, &QTimer::timeout, [weak] { measureOnce(weak); });
  meter->timer.start();
  measureOnce(weak);
  return meter;
}

StreamHandle CacheUsageNotifier::open(Ref& ref, StreamSink<CacheUsage> sink) {
  std::shared_ptr<library::ThumbCache> thumbs = ref.read(thumbCacheProvider);
  std::shared_ptr<library::OriginalCache> originals = ref.read(originalCacheProvider);
  return measureCacheUsage(
      [thumbs, originals] {
        CacheUsage usage;
        // The thumbnail total counts once its index is loaded; the originals' total waits for a running
        // sweep.
        if (thumbs) usage.thumbnailBytes = thumbs->usage();
        if (originals) usage.originalBytes = originals->usedBytes();
        return usage;
      },
      std::move(sink), std::chrono::seconds(5));
}

const NotifierProvider<CacheUsageNotifier> cacheUsageProvider("cacheUsageProvider");

void clearTheCache(ProviderContainer& container) {
  // The container goes in as a parameter because parameters are copied into the coroutine frame,
  // while captures would die with this temporary lambda during a suspension. Only the pointer is
  // copied, so the container must outlive the clear.
  [](ProviderContainer* box) -> QCoro::Task<> {
    try {
      if (auto thumbs = box->read(thumbCacheProvider)) co_await onWorker([thumbs] { thumbs->clear(); });
      co_await box->read(cacheClearerProvider)();
    } catch (...) {
      // What went before the failure stays gone.
      kCacheLog.w("clear cache failed", std::current_exception());
      showToast(storage::errorMessage(std::current_exception(), std::string("clear the cache")), std::nullopt,
                ToastKind::error);
    }
    box->invalidate(cacheUsageProvider);
  }(&container);
}

}  // namespace ombrel::settings
