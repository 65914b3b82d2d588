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
  if (!startMs && !endMs) return "1";
  // A row with an offset o is in when capture + o lies within the wall-clock bounds, so the instants to
  // read lie between each wall bound less the library's highest or lowest offset (files_zones answers
  // both from its ends) and, for rows without an offset, the bound itself; never beyond the margin.
  // A row without an offset takes the bound's own zone difference, which turns its test into one by
  // instant.
  std::vector<std::string> parts;
  if (startMs) {
    const int64_t wall = toLocalWallMs(*startMs);
    parts.emplace_back(
        "f.capture_ms >= max(?, min(?, ? - ifnull((SELECT max(tz_offset_min) FROM files WHERE "
        "tz_offset_min IS NOT NULL) * 60000, ?)))");
    values.insert(values.end(), {DbValue(*startMs - kCaptureMarginMs), DbValue(*startMs), DbValue(wall),
                                 DbValue(wall - *startMs)});
  }
  if (endMs) {
    const int64_t wall = toLocalWallMs(*endMs);
    parts.emplace_back(
        "f.capture_ms < min(?, max(?, ? - ifnull((SELECT min(tz_offset_min) FROM files WHERE "
        "tz_offset_min IS NOT NULL) * 60000, ?)))");
    values.insert(values.end(), {DbValue(*endMs + kCaptureMarginMs), DbValue(*endMs), DbValue(wall),
                                 DbValue(wall - *endMs)});
  }
  // With the same zone difference at both bounds, one wall time per row answers both ends: BETWEEN
  // computes it once where two comparisons would each work it out again. Captures and offsets are whole
  // numbers, so "before the end" is "at most one millisecond before it".
  if (startMs && endMs && toLocalWallMs(*startMs) - *startMs == toLocalWallMs(*endMs) - *endMs) {
    const int64_t difference = toLocalWallMs(*startMs) - *startMs;
    parts.emplace_back("f.capture_ms + ifnull(f.tz_offset_min * 60000, ?) BETWEEN ? AND ?");
    values.insert(values.end(),
                  {DbValue(difference), DbValue(*startMs + difference), DbValue(*endMs + difference - 1)});
    return joined(parts);
  }
  if (startMs) {
    const int64_t wall = toLocalWallMs(*startMs);
    parts.emplace_back("f.capture_ms + ifnull(f.tz_offset_min * 60000, ?) >= ?");
    values.insert(values.end(), {DbValue(wall - *startMs), DbValue(wall)});
  }
  if (endMs) {
    const int64_t wall = toLocalWallMs(*endMs);
    parts.emplace_back("f.capture_ms + ifnull(f.tz_offset_min * 60000, ?) < ?");
    values.insert(values.end(), {DbValue(wall - *endMs), DbValue(wall)});
  }
  return joined(parts);
}

}  // namespace ombrel
