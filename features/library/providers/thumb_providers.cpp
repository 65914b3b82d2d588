/*
 * Answers thumbnail requests and makes the one disk cache they share. A family member runs
 * loadThumb, which takes the cache and fetcher and registers the release, then leaves the lookup
 * to the coroutine readOrFetchThumb. Cache writes and evictions go to the blocking pool, so a
 * value can arrive before its file is on disk.
 */
#include "features/library/providers/thumb_providers.h"

#include <QtConcurrent/QtConcurrentRun>

#include "core/async/worker.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel {
namespace {

using library::ThumbBytes;
using library::ThumbCache;

// Takes its arguments by value: the coroutine's frame must own them across the suspensions, when
// the caller's references may be gone.
QCoro::Task<ThumbBytes> readOrFetchThumb(std::shared_ptr<ThumbCache> cache,
                                         std::shared_ptr<MediaFetcher> fetcher, std::string fileId,
                                         ThumbKind kind) {
  auto read = onWorker([cache, fileId, kind] { return cache->read(fileId, kind); });
  ThumbBytes hit = co_await std::move(read);
  if (hit) co_return hit;
  auto fetch = kind == ThumbKind::large ? fetcher->largeThumbnail(fileId) : fetcher->smallThumbnail(fileId);
  std::optional<Bytes> fetched = co_await std::move(fetch);
  // Nothing is stored for a file without a thumbnail, so the next member made for it asks the
  // fetcher again. A fetcher's exception leaves at the co_await above, also before the write.
  if (!fetched) co_return ThumbBytes();
  ThumbBytes bytes = std::make_shared<const Bytes>(std::move(*fetched));
  // Not waited for: the picture is shown while the disk copy is written.
  (void)QtConcurrent::run(&blockingPool(), [cache, fileId, kind, bytes] { cache->put(fileId, kind, bytes); });
  co_return bytes;
}

// Everything the member watches is taken before the first suspension: the build's Ref lives only until then.
QCoro::Task<ThumbBytes> loadThumb(Ref& ref, const std::string& fileId, ThumbKind kind) {
  auto cache = ref.watch(thumbCacheProvider);
  auto fetcher = ref.watch(mediaFetcherProvider);
  const bool large = kind == ThumbKind::large;
  // Registered before the load starts, so the fetcher is told even when the cache answered or the
  // load failed.
  ref.onDispose([fetcher, fileId, large] { fetcher->releaseThumb(fileId, large); });
  return readOrFetchThumb(cache, fetcher, fileId, kind);
}

}  // namespace

const Provider<std::filesystem::path> cacheDirectoryProvider(
    "cacheDirectoryProvider", [](Ref&) { return std::filesystem::temp_directory_path() / "ombrel"; },
    Lifetime::keep);

const Provider<int64_t> cacheLimitProvider(
    "cacheLimitProvider", [](Ref&) -> int64_t { return library::kDefaultCacheLimitBytes; }, Lifetime::keep);

const Provider<std::shared_ptr<ThumbCache>> thumbCacheProvider(
    "thumbCacheProvider",
    [](Ref& ref) {
      // The folder is watched but the limit only read: watching the limit would make a new cache
      // at each change.
      auto cache =
          std::make_shared<ThumbCache>(ref.watch(cacheDirectoryProvider), ref.read(cacheLimitProvider));
      // Weak, so the listener does not keep the cache alive by itself. The pool task holds a
      // strong pointer, so the cache outlasts a running eviction.
      std::weak_ptr<ThumbCache> weak = cache;
      ref.listen(cacheLimitProvider, [weak](int64_t limit) {
        if (auto kept = weak.lock()) {
          // setLimit evicts on the calling thread.
          (void)QtConcurrent::run(&blockingPool(), [kept, limit] { kept->setLimit(limit); });
        }
      });
      return cache;
    },
    Lifetime::keep);

const FutureProviderFamily<ThumbBytes, std::string> smallThumbProvider("smallThumbProvider",
                                                                       [](Ref& ref, std::string fileId) {
                                                                         return loadThumb(ref, fileId,
                                                                                          ThumbKind::small);
                                                                       });

const FutureProviderFamily<ThumbBytes, std::string> largeThumbProvider("largeThumbProvider",
                                                                       [](Ref& ref, std::string fileId) {
                                                                         return loadThumb(ref, fileId,
                                                                                          ThumbKind::large);
                                                                       });

FutureProvider<ThumbBytes> thumbProvider(const std::string& fileId, ThumbKind kind) {
  return kind == ThumbKind::large ? largeThumbProvider(fileId) : smallThumbProvider(fileId);
}

}  // namespace ombrel
