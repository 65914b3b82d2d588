#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel::settings {

// The disk use of this device's caches.
struct CacheUsage {
  int64_t thumbnailBytes = 0;
  int64_t originalBytes = 0;
  bool operator==(const CacheUsage&) const = default;
};

// Measures at once and again every `every` while the handle is held; the measure runs off the UI thread
// and its failure goes to the sink's error.
StreamHandle measureCacheUsage(std::function<CacheUsage()> measure, StreamSink<CacheUsage> sink,
                               std::chrono::milliseconds every);

// Measured from the caches' own running totals every 5 s while watched; invalidating it measures again
// at once (after a clear, after a new cache limit).
class CacheUsageNotifier : public StreamNotifier<CacheUsage> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<CacheUsage> sink) override;
  bool sameValue(const CacheUsage& a, const CacheUsage& b) const override { return a == b; }
};

extern const NotifierProvider<CacheUsageNotifier> cacheUsageProvider;

// Clears the thumbnails, then everything the app's cache clearer empties; a failure is logged and shown.
// The figures are measured again either way.
void clearTheCache(ProviderContainer& container);

}  // namespace ombrel::settings
