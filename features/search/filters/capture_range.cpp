#include "features/search/filters/capture_range.h"

#include <ctime>
#include <stdexcept>

namespace ombrel {

using sync::db::DbValue;

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts)
    text += (text.empty() ? "" : " AND ") + part;
  return text;
}

bool representable(const std::optional<int64_t>& ms) {
  return ms && *ms >= -kMaxInstantMs && *ms <= kMaxInstantMs;
}

}  // namespace

int64_t toLocalWallMs(int64_t epochMs) {
  if (epochMs < -kMaxInstantMs || epochMs > kMaxInstantMs)
    throw std::range_error("millisecondsSinceEpoch out of range: " + std::to_string(epochMs));
  // Floor to whole seconds so instants before 1970 find the right offset too.
  const auto seconds = static_cast<time_t>(epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return epochMs;
  return epochMs + static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

std::string captureRangeWhere(std::optional<int64_t> startMs, std::optional<int64_t> endMs,
                              std::vector<DbValue>& values) {
  if (!representable(startMs)) startMs.reset();
  if (!representable(endMs)) endMs.reset();
  std::vector<std::string> coarse, utc, wall;
  std::vector<DbValue> coarseValues, utcValues, wallValues;
  if (startMs) {
    coarse.emplace_back("f.capture_ms >= ?");
    coarseValues.emplace_back(*startMs - kCaptureMarginMs);
    utc.emplace_back("f.capture_ms >= ?");
    utcValues.emplace_back(*startMs);
    wall.emplace_back("f.capture_ms + f.tz_offset_min * 60000 >= ?");
    wallValues.emplace_back(toLocalWallMs(*startMs));
  }
  if (endMs) {
    coarse.emplace_back("f.capture_ms < ?");
    coarseValues.emplace_back(*endMs + kCaptureMarginMs);
    utc.emplace_back("f.capture_ms < ?");
    utcValues.emplace_back(*endMs);
    wall.emplace_back("f.capture_ms + f.tz_offset_min * 60000 < ?");
    wallValues.emplace_back(toLocalWallMs(*endMs));
  }
  if (coarse.empty()) return "1";
  for (auto* list : {&coarseValues, &utcValues, &wallValues})
    values.insert(values.end(), list->begin(), list->end());
  return joined(coarse) + " AND (CASE WHEN f.tz_offset_min IS NULL THEN " + joined(utc) + " ELSE " +
         joined(wall) + " END)";
}

}  // namespace ombrel
