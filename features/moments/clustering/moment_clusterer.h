#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

struct GeoPoint {
  double lat = 0;
  double lon = 0;
  bool operator==(const GeoPoint&) const = default;
};

// One file's capture time and position. A position is kept only when both halves are present, inside
// the globe and not exactly (0, 0), the mark of a camera without a fix.
class Stamp {
 public:
  Stamp(std::string id, int64_t captureMs, std::optional<int64_t> tzOffsetMin,
        std::optional<double> lat = std::nullopt, std::optional<double> lon = std::nullopt);

  const std::string& id() const { return id_; }
  int64_t captureMs() const { return captureMs_; }
  const std::optional<int64_t>& tzOffsetMin() const { return tzOffsetMin_; }
  const std::optional<double>& lat() const { return lat_; }
  const std::optional<double>& lon() const { return lon_; }
  bool hasPoint() const { return lat_.has_value(); }

 private:
  std::string id_;
  int64_t captureMs_;
  std::optional<int64_t> tzOffsetMin_;
  std::optional<double> lat_;
  std::optional<double> lon_;
};

// The device zone's offset in whole minutes east of UTC at an instant.
int64_t localOffsetMin(int64_t ms);
// The offset a stamp is read with: its own, else the device's at that instant.
int64_t stampOffsetMin(const Stamp& stamp);
// The local day number of an instant read with an offset (floor of local ms / a day); clamped, never
// overflowing.
int64_t localDayNumber(int64_t captureMs, int64_t offsetMin);

struct Moment {
  std::vector<std::string> fileIds;
  int64_t startMs = 0;
  int64_t endMs = 0;
  int64_t startOffsetMin = 0;
  int64_t endOffsetMin = 0;
  int64_t startDay = 0;
  int64_t endDay = 0;
  std::optional<GeoPoint> center;
  int geoCount = 0;
  bool isTrip = false;
  std::vector<Moment> parts;
  bool operator==(const Moment&) const = default;
};

// The mean of points, taken relative to the first so a group on both sides of 180 degrees centres there
// and not near 0; the result's longitude is wrapped into -180..180.
class PointMean {
 public:
  void add(double lat, double lon, double weight = 1);
  double weight() const { return weight_; }
  std::optional<GeoPoint> mean() const;

 private:
  double weight_ = 0;
  double refLon_ = 0;
  double latSum_ = 0;
  double lonDeltaSum_ = 0;
};

class Clusterer {
 public:
  // Moments in time order, runs away from home on consecutive days joined into trips.
  static std::vector<Moment> cluster(const std::vector<Stamp>& stamps);

  // The steps, public for their tests.
  static std::vector<Moment> sessions(const std::vector<Stamp>& stamps);
  // The centre of the 10 km cell seen on the most distinct days, with that number of days.
  struct Home {
    GeoPoint center;
    int days = 0;
  };
  static std::optional<Home> home(const std::vector<Stamp>& stamps);
  static std::vector<Moment> trips(const std::vector<Moment>& moments, std::optional<GeoPoint> home);
  static Moment mergeTrip(const std::vector<Moment>& run);
  // The split limit after these gaps (the last ten at most).
  static int64_t gapLimit(const std::vector<int64_t>& gaps);
};

// The clusterer's answer for stamps in any order (sorted by capture time first when they are not).
std::vector<Moment> clusterStamps(const std::vector<Stamp>& stamps);

// At this many stamps the clustering leaves the calling thread.
inline constexpr size_t kClusterWorkerThreshold = 5000;

}  // namespace ombrel
