/*
 * Turns stored settings and cache figures into the choices and words of the settings rows, with
 * free functions that keep no state.
 */
#include "features/settings/screens/settings_rows.h"

#include <cstdlib>

#include "core/ui/size_format.h"

namespace ombrel::settings {
namespace {

// Subtracts as unsigned, since the gap between two int64_t values can be too large for int64_t, as
// between its minimum and 5 GB.
uint64_t distance(int64_t a, int64_t b) {
  return a > b ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);
}

}  // namespace

int64_t nearestCacheLimit(int64_t stored) {
  int64_t pick = kCacheLimitChoices.front();
  // The strict comparison lets the earlier choice win: 750 MB is 250 MB from both 500 MB and 1 GB
  // and stays at 500 MB.
  for (int64_t choice : kCacheLimitChoices)
    if (distance(choice, stored) < distance(pick, stored)) pick = choice;
  return pick;
}

std::string cacheLimitLabel(int64_t bytes) {
  return formatBytes(bytes, 1);
}

std::string lockTimeoutLabel(int64_t seconds) {
  if (seconds == 0) return "Immediately";
  if (seconds == 60) return "1 minute";
  return std::to_string(seconds / 60) + " minutes";
}

int64_t shownLockTimeout(int64_t stored) {
  for (int64_t choice : kLockTimeoutChoices)
    if (choice == stored) return stored;
  return 60;
}

std::string trashRetentionLabel(int64_t days) {
  return std::to_string(days) + " days";
}

std::string failedUploadsValue(std::optional<int64_t> count) {
  return count && *count > 0 ? std::to_string(*count) : "None";
}

std::string clearCacheValue(const CacheUsageView& usage) {
  if (usage.failed) return "Unavailable";
  // One missing size counts as still loading: half a sum would look like the full one.
  if (!usage.thumbnailBytes || !usage.originalBytes) return "";
  return formatBytes(*usage.thumbnailBytes + *usage.originalBytes);
}

std::string clearCacheText(const CacheUsageView& usage) {
  std::string prefix;
  if (!usage.failed && usage.thumbnailBytes && usage.originalBytes)
    prefix = "Thumbnails " + formatBytes(*usage.thumbnailBytes) + ", originals " +
             formatBytes(*usage.originalBytes) + ". ";
  return prefix + "Thumbnails come back as you scroll, originals when you open them.";
}

}  // namespace ombrel::settings
