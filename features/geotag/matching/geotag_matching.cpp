/*
 * Finds where a photo was taken by comparing its time with recorded tracks. trackTime first turns
 * a shot into an instant, reading a wall clock through CameraZone::utcMs if need be and adding the
 * clock shift. fixFor then searches the tracks around that instant and returns the closest
 * position within the window, interpolated or taken from a single point. The choice lists are
 * built on first use and shared by reference from then on.
 */
#include "features/geotag/matching/geotag_matching.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ombrel::geotag {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  // Takes one off the truncated quotient when the signs differ and there is a remainder: -1 by
  // 1000 gives -1, which leaves 999 ms rather than a negative rest.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

std::string toString(GeotagMode mode) {
  return mode == GeotagMode::nearest ? "GeotagMode.nearest" : "GeotagMode.between";
}

int64_t CameraZone::utcMs(int64_t wallMs) const {
  if (!isDevice()) return wallMs - int64_t{offsetMin()} * 60'000;
  const int64_t seconds = floorDiv(wallMs, 1000);
  const int64_t millis = wallMs - seconds * 1000;
  const time_t asUtc = static_cast<time_t>(seconds);
  std::tm fields{};
  if (!gmtime_r(&asUtc, &fields)) return wallMs;
  // gmtime_r sets this to 0, which would have mktime read a summer time as standard time; -1 lets
  // it look up the rule for that date.
  fields.tm_isdst = -1;
  const time_t local = std::mktime(&fields);
  if (local == static_cast<time_t>(-1) && fields.tm_year == 69) return wallMs;
  return int64_t{local} * 1000 + millis;
}

int64_t deviceWallMs(int64_t instantMs) {
  const int64_t seconds = floorDiv(instantMs, 1000);
  const int64_t millis = instantMs - seconds * 1000;
  const time_t at = static_cast<time_t>(seconds);
  std::tm fields{};
  if (!localtime_r(&at, &fields)) return instantMs;
  // tm_gmtoff is in seconds east of UTC, daylight saving included: 10:00 UTC in a Berlin summer
  // adds 7200 and reads 12:00.
  return (seconds + fields.tm_gmtoff) * 1000 + millis;
}

const std::vector<CameraZone>& zoneChoices() {
  static const std::vector<CameraZone> zones = [] {
    std::vector<CameraZone> out{DeviceZone{}};
    for (int minutes : {-720, -660, -600, -570, -540, -480, -420, -360, -300, -240, -210, -180, -120,
                        -60,  0,    60,   120,  180,  210,  240,  270,  300,  330,  345,  360,  390,
                        420,  480,  540,  570,  600,  630,  660,  720,  765,  780,  840})
      out.push_back(FixedZone{minutes});
    return out;
  }();
  return zones;
}

const std::vector<int>& clockShiftChoices() {
  static const std::vector<int> shifts{0, 1, 2, 5, 10, 15, 30, 60, 120, -1, -2, -5, -10, -15, -30, -60, -120};
  return shifts;
}

const std::vector<int>& windowChoices() {
  static const std::vector<int> windows{1, 2, 5, 10, 15, 30, 60};
  return windows;
}

int64_t trackTime(const GeotagShot& shot, const GeotagSettings& settings) {
  // A known instant makes the zone setting irrelevant; the clock shift below applies either way.
  const int64_t base = shot.instantMs ? *shot.instantMs : settings.zone.utcMs(shot.localWallMs.value_or(0));
  return base + int64_t{settings.clockShiftMin} * 60'000;
}

std::optional<GeotagFix> fixFor(const TrackList& tracks, int64_t t, const GeotagSettings& settings) {
  const int64_t window = int64_t{settings.windowMin} * 60'000;
  // Larger than real distances in milliseconds, so the first candidate within the window is taken.
  int64_t best = int64_t{1} << 62;
  std::optional<GeotagFix> result;
  for (const auto& trackPtr : tracks) {
    if (!trackPtr || trackPtr->isEmpty()) continue;
    const GpxTrack& track = *trackPtr;
    if (t < track.startMs() - window || t > track.endMs() + window) continue;
    const auto& times = track.times;
    // The first point strictly later than t, which needs times in ascending order. A point exactly
    // at t thus becomes `before`, and the two times around t differ, so the division below never
    // has a zero divisor.
    const int64_t after = std::upper_bound(times.begin(), times.end(), t) - times.begin();
    const int64_t before = after - 1;
    const int64_t length = static_cast<int64_t>(track.length());
    // Both neighbours must exist, share a segment and lie within the window; otherwise the single
    // points are tried, even in between mode.
    const bool interpolate = settings.mode == GeotagMode::between && before >= 0 && after < length &&
                             track.segments[before] == track.segments[after] && t - times[before] <= window &&
                             times[after] - t <= window;
    if (interpolate) {
      // An interpolated fix ranks by its farther neighbour: 3 minutes into a gap of 4 counts as 3
      // minutes when tracks are compared.
      const int64_t distance = std::max(t - times[before], times[after] - t);
      if (distance < best) {
        const double m =
            static_cast<double>(t - times[before]) / static_cast<double>(times[after] - times[before]);
        GeotagFix fix;
        fix.lat = track.lats[before] + (track.lats[after] - track.lats[before]) * m;
        double d = track.lons[after] - track.lons[before];
        // Takes the short way round the globe: from 179 to -179 the difference -358 becomes 2, and
        // three quarters along 180.5 wraps to -179.5.
        if (d > 180) d -= 360;
        if (d < -180) d += 360;
        fix.lon = track.lons[before] + d * m;
        if (fix.lon > 180) fix.lon -= 360;
        if (fix.lon < -180) fix.lon += 360;
        const double e0 = track.eles[before], e1 = track.eles[after];
        if (!std::isnan(e0) && !std::isnan(e1)) fix.ele = e0 + (e1 - e0) * m;
        result = fix;
        best = distance;
      }
      // A track that could be interpolated does not offer its single points as well, even if
      // another track was closer.
      continue;
    }
    // The earlier point comes first and the comparison is strict, so it wins a tie. At the ends of
    // a track one index is out of range and is skipped.
    for (const int64_t candidate : {before, after}) {
      if (candidate < 0 || candidate >= length) continue;
      const int64_t distance = std::llabs(times[candidate] - t);
      if (distance <= window && distance < best) {
        const double e = track.eles[candidate];
        result = GeotagFix{track.lats[candidate], track.lons[candidate],
                           std::isnan(e) ? std::nullopt : std::optional<double>(e)};
        best = distance;
      }
    }
  }
  return result;
}

}  // namespace ombrel::geotag
