#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/db_value.h"

namespace ombrel {

// The furthest instants from the epoch, either way, that a clock can show.
inline constexpr int64_t kMaxInstantMs = 8'640'000'000'000'000;
// Rows further than this either side of a bound by instant are never in (14 hours, the widest zone offset).
inline constexpr int64_t kCaptureMarginMs = 50'400'000;

// The instant plus this device's zone offset at it: its local wall-clock time as epoch milliseconds.
// Throws std::range_error (naming millisecondsSinceEpoch) beyond ±kMaxInstantMs.
int64_t toLocalWallMs(int64_t epochMs);

// The condition that a capture lies in [start, end): by the clock where it was taken when its offset is
// known, against this device's wall time of the bounds; else by the instant. Its first terms bound
// capture_ms for an index: each bound moved by the highest or lowest offset the library holds (read from
// files_zones), never beyond kCaptureMarginMs. Either bound may be absent; with neither it is "1". Values
// are appended in placeholder order. A bound beyond ±kMaxInstantMs counts as absent.
std::string captureRangeWhere(std::optional<int64_t> startMs, std::optional<int64_t> endMs,
                              std::vector<sync::db::DbValue>& values);

}  // namespace ombrel
