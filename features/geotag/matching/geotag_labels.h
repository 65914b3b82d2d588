#pragma once

#include <cstdint>
#include <string>

#include "features/geotag/matching/geotag_matching.h"
#include "features/geotag/track/gpx_track.h"

namespace ombrel::geotag {

// "This device's zone", "UTC", "UTC+5:45", "UTC-9:30", "UTC+14".
std::string zoneLabel(const CameraZone& zone);
// "5 min", "1 h", "2 h".
std::string minutesLabel(int minutes);
// "Right", "5 min behind" (the camera's clock was behind), "2 h ahead".
std::string shiftLabel(int shiftMin);
// The track's span on this device's clock: "3 Jun 2024, 09:12 to 17:40", "3 Jun, 23:50 to 4 Jun 2024,
// 00:20", "30 Dec 2023, 10:00 to 2 Jan 2024, 16:30".
std::string trackRangeLabel(const GpxTrack& track);
// "Mon, 3 Jun 2024" of a day key.
std::string geotagDayTitle(int64_t dayKey);

}  // namespace ombrel::geotag
