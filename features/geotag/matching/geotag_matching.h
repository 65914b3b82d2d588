#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/geotag/track/gpx_track.h"

namespace ombrel::geotag {

enum class GeotagMode { nearest, between };
// "GeotagMode.nearest", "GeotagMode.between".
std::string toString(GeotagMode mode);

// How to read the wall-clock capture time of a file that names no zone.
struct DeviceZone {
  bool operator==(const DeviceZone&) const = default;
};
struct FixedZone {
  int offsetMin = 0;  // east of UTC
  bool operator==(const FixedZone&) const = default;
};

class CameraZone {
 public:
  CameraZone() = default;
  CameraZone(DeviceZone zone) : zone_(zone) {}  // NOLINT: a zone reads as one
  CameraZone(FixedZone zone) : zone_(zone) {}   // NOLINT

  bool isDevice() const { return std::holds_alternative<DeviceZone>(zone_); }
  // The fixed offset; 0 for the device's zone.
  int offsetMin() const { return isDevice() ? 0 : std::get<FixedZone>(zone_).offsetMin; }
  // The instant of a wall-clock reading (see deviceWallMs). In a repeated hour of the device's zone the
  // C library picks one of the two readings.
  int64_t utcMs(int64_t wallMs) const;
  bool operator==(const CameraZone&) const = default;

 private:
  std::variant<DeviceZone, FixedZone> zone_;
};

// The wall clock of the device's zone at an instant, as the epoch ms its calendar fields would have in UTC.
int64_t deviceWallMs(int64_t instantMs);

struct GeotagSettings {
  CameraZone zone;
  int clockShiftMin = 0;  // positive when the camera's clock was behind
  int windowMin = 5;
  GeotagMode mode = GeotagMode::between;

  GeotagSettings copyWith(std::optional<CameraZone> zone_ = {}, std::optional<int> clockShiftMin_ = {},
                          std::optional<int> windowMin_ = {}, std::optional<GeotagMode> mode_ = {}) const {
    return {zone_.value_or(zone), clockShiftMin_.value_or(clockShiftMin), windowMin_.value_or(windowMin),
            mode_.value_or(mode)};
  }
  bool operator==(const GeotagSettings&) const = default;
};

// The values offered, in the order offered.
const std::vector<CameraZone>& zoneChoices();
const std::vector<int>& clockShiftChoices();
const std::vector<int>& windowChoices();

// One candidate as matching sees it: exactly one of the two times is set.
struct GeotagShot {
  std::string id;
  std::optional<int64_t> localWallMs;  // the camera's wall clock, when the file names no zone
  std::optional<int64_t> instantMs;    // when it does
};

struct GeotagFix {
  double lat = 0;
  double lon = 0;
  std::optional<double> ele;
  bool operator==(const GeotagFix&) const = default;
};

using TrackList = std::vector<std::shared_ptr<const GpxTrack>>;

// The shot's instant on the tracks' clock.
int64_t trackTime(const GeotagShot& shot, const GeotagSettings& settings);

// Where the tracks were at track time t, by the settings' window and mode; none when no point is close
// enough. Of equally close candidates the earlier point, and the track opened first, win.
std::optional<GeotagFix> fixFor(const TrackList& tracks, int64_t t, const GeotagSettings& settings);

}  // namespace ombrel::geotag

template <>
struct std::hash<ombrel::geotag::CameraZone> {
  size_t operator()(const ombrel::geotag::CameraZone& zone) const noexcept {
    return zone.isDevice() ? 0x5eedu : std::hash<int>()(zone.offsetMin()) ^ 0x9e37u;
  }
};
