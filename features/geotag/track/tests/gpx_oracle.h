#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "features/geotag/track/gpx_track.h"

namespace ombrel::geotag::oracle {

// The track reading done the slow way, with ICU's regular expressions on UTF-16 text, step by step as the
// reading is described: what the scanner must agree with on every input short enough to run it on.
GpxTrack parseGpxSlowly(std::string_view utf8);
std::optional<int64_t> parseGpxTimeSlowly(std::string_view text);

// Equal columns (NaN elevations alike), counts, cap flag and name; else what differs.
std::optional<std::string> differenceOf(const GpxTrack& a, const GpxTrack& b);

}  // namespace ombrel::geotag::oracle
