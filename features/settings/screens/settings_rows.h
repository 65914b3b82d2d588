#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ombrel::settings {

inline constexpr std::array<int64_t, 4> kCacheLimitChoices{500'000'000, 1'000'000'000, 2'000'000'000,
                                                           5'000'000'000};
inline constexpr std::array<int64_t, 4> kLockTimeoutChoices{0, 60, 300, 900};
inline constexpr std::array<int64_t, 5> kTrashRetentionChoices{7, 14, 30, 60, 90};

// The cache-limit choice closest to a stored limit; a tie keeps the smaller one.
int64_t nearestCacheLimit(int64_t stored);
// "500 MB", "1.0 GB", "2.0 GB", "5.0 GB".
std::string cacheLimitLabel(int64_t bytes);
// "Immediately", "1 minute", "5 minutes".
std::string lockTimeoutLabel(int64_t seconds);
// The stored timeout when it is a choice, else a minute (nothing is written back).
int64_t shownLockTimeout(int64_t stored);
// "30 days".
std::string trashRetentionLabel(int64_t days);
// The failed uploads row: the count when known and above zero, else "None".
std::string failedUploadsValue(std::optional<int64_t> count);

// What the cache usage reads: loading (no value), failed ("Unavailable") or the sum of both caches.
struct CacheUsageView {
  bool failed = false;
  std::optional<int64_t> thumbnailBytes, originalBytes;
};
std::string clearCacheValue(const CacheUsageView& usage);
// The clear-cache dialog's text, with the sizes first when they are known.
std::string clearCacheText(const CacheUsageView& usage);

}  // namespace ombrel::settings
