/*
 * Groups time-ordered stamps into moments and joins moments away from home into trips.
 * clusterStamps sorts its input when needed and hands it to Clusterer::cluster, which estimates a
 * home from the stamps, cuts them into sessions with a MomentBuilder and passes both results to
 * trips. Sessions and trips do not sort, so they need input in ascending time. Day numbers follow
 * each stamp's own offset, and PointMean supplies the centres of moments and trips alike.
 */
#include "features/moments/clustering/moment_clusterer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <map>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "features/places/places/place_index.h"

namespace ombrel {

namespace {

constexpr int64_t kMomentDayMs = 86'400'000;
constexpr int64_t kDayChangeGapMs = 21'600'000;
constexpr int64_t kMovedGapMs = 2'700'000;
constexpr double kMovedKm = 3.0;
constexpr int64_t kMinGapLimitMs = 7'200'000;
constexpr int64_t kMaxGapLimitMs = 28'800'000;
constexpr size_t kRecordedGaps = 10;
constexpr double kAwayKm = 50.0;
constexpr int kHomeDays = 10;
constexpr int64_t kLongestTripDays = 30;
// 10 km of latitude in degrees.
constexpr double kCellDegrees = 10.0 / 111.195;
// Instants of the years 1 to 9999, as far as a day number is read.
constexpr int64_t kFirstMs = -62'135'596'800'000;
constexpr int64_t kLastMs = 253'402'300'799'999;

// Plain division rounds toward zero, which would put instants just before 1970 on day 0: -1 ms
// divided by a day must give -1.
int64_t floorDivide(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The range is half open, so 180 comes back as -180; PointMean::mean relies on this when it
// restores the sign.
double wrapLon(double lon) {
  while (lon >= 180)
    lon -= 360;
  while (lon < -180)
    lon += 360;
  return lon;
}

struct MomentBuilder {
  std::vector<std::string> fileIds;
  int64_t startMs = 0;
  int64_t startOffsetMin = 0;
  int64_t startDay = 0;
  int64_t lastMs = 0;
  int64_t lastOffsetMin = 0;
  int64_t lastDay = 0;
  std::deque<int64_t> gaps;
  PointMean points;

  explicit MomentBuilder(const Stamp& s) {
    fileIds.push_back(s.id());
    startMs = lastMs = s.captureMs();
    startOffsetMin = lastOffsetMin = stampOffsetMin(s);
    startDay = lastDay = localDayNumber(s.captureMs(), startOffsetMin);
    addPoint(s);
  }

  void add(const Stamp& s, int64_t gap) {
    fileIds.push_back(s.id());
    lastMs = s.captureMs();
    lastOffsetMin = stampOffsetMin(s);
    lastDay = localDayNumber(lastMs, lastOffsetMin);
    gaps.push_back(gap);
    // Dropping the oldest gap lets the split limit follow the recent pace of shooting instead of
    // the whole moment's.
    if (gaps.size() > kRecordedGaps) gaps.pop_front();
    addPoint(s);
  }

  void addPoint(const Stamp& s) {
    if (s.hasPoint()) points.add(*s.lat(), *s.lon());
  }

  // The checks run in order: more than 24 hours since the moment's start, then a new local day
  // after more than 6 hours, then a move. After a move of more than 3 km the 45 minute limit
  // replaces the adaptive one, so a 50 minute gap splits there but not on the same spot, where the
  // limit is at least 2 hours.
  bool splitsBefore(const Stamp& p, const Stamp& s, int64_t gap, int64_t pDay, int64_t sDay) const {
    // Differences of clamped instants; a wrapped subtraction would only come from damaged rows.
    if (s.captureMs() - startMs > kMomentDayMs) return true;
    if (pDay != sDay && gap > kDayChangeGapMs) return true;
    if (p.hasPoint() && s.hasPoint() && greatCircleKm(*p.lat(), *p.lon(), *s.lat(), *s.lon()) > kMovedKm) {
      return gap > kMovedGapMs;
    }
    return gap > Clusterer::gapLimit({gaps.begin(), gaps.end()});
  }

  Moment build() const {
    Moment m;
    m.fileIds = fileIds;
    m.startMs = startMs;
    m.endMs = lastMs;
    m.startOffsetMin = startOffsetMin;
    m.endOffsetMin = lastOffsetMin;
    m.startDay = startDay;
    m.endDay = lastDay;
    m.center = points.mean();
    m.geoCount = static_cast<int>(points.weight());
    return m;
  }
};

struct HomeCell {
  std::unordered_set<int64_t> days;
  int count = 0;
  double latSum = 0;
  double lonSum = 0;
  size_t order = 0;
};

// Stamp bounds its coordinates, so rows and columns stay within about 2,001 either way and the
// product cannot overflow.
struct CellKeyHash {
  size_t operator()(const std::pair<int64_t, int64_t>& key) const {
    return std::hash<int64_t>()(key.first * 1'000'003 + key.second);
  }
};

bool byCaptureOrder(const std::vector<Stamp>& stamps) {
  for (size_t i = 1; i < stamps.size(); ++i) {
    if (stamps[i].captureMs() < stamps[i - 1].captureMs()) return false;
  }
  return true;
}

}  // namespace

Stamp::Stamp(std::string id, int64_t captureMs, std::optional<int64_t> tzOffsetMin, std::optional<double> lat,
             std::optional<double> lon)
    : id_(std::move(id)), captureMs_(std::clamp(captureMs, kFirstMs, kLastMs)), tzOffsetMin_(tzOffsetMin) {
  // Both halves are stored or neither, which is why hasPoint can test the latitude alone and
  // callers may then read both.
  if (lat && lon && std::isfinite(*lat) && std::isfinite(*lon) && std::abs(*lat) <= 90 &&
      std::abs(*lon) <= 180 && !(*lat == 0 && *lon == 0)) {
    lat_ = lat;
    lon_ = lon;
  }
}

int64_t localOffsetMin(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(floorDivide(std::clamp(ms, kFirstMs, kLastMs), 1000));
  std::tm local{};
  // An instant the system cannot convert is read as UTC.
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return floorDivide(local.tm_gmtoff, 60);
}

int64_t stampOffsetMin(const Stamp& stamp) {
  return stamp.tzOffsetMin() ? *stamp.tzOffsetMin() : localOffsetMin(stamp.captureMs());
}

int64_t localDayNumber(int64_t captureMs, int64_t offsetMin) {
  // Offsets beyond a few days come only from damaged rows; keep them from overflowing.
  const int64_t shift = std::clamp<int64_t>(offsetMin, -1'000'000'000, 1'000'000'000) * 60'000;
  // 23:30 UTC on day 0 is 84,600,000 ms; with an offset of 60 minutes it becomes 88,200,000, which
  // is day 1.
  return floorDivide(std::clamp(captureMs, kFirstMs, kLastMs) + shift, kMomentDayMs);
}

void PointMean::add(double lat, double lon, double weight) {
  if (weight_ == 0) refLon_ = lon;
  weight_ += weight;
  latSum_ += lat * weight;
  // Differences are summed, not longitudes: 179 followed by -179 adds 0 and 2, so the mean is 179
  // + 1 = 180, where a plain average would give 0.
  lonDeltaSum_ += wrapLon(lon - refLon_) * weight;
}

std::optional<GeoPoint> PointMean::mean() const {
  if (weight_ <= 0) return std::nullopt;
  double lon = wrapLon(refLon_ + lonDeltaSum_ / weight_);
  // -180 and 180 are one meridian; keep the sign of the points.
  if (lon == -180 && refLon_ > 0) lon = 180;
  return GeoPoint{latSum_ / weight_, lon};
}

// The limit is three times the median gap, held between 2 and 8 hours. Gaps of 20, 60 and 90
// minutes give 3 hours. The median keeps one long pause from stretching the limit much.
int64_t Clusterer::gapLimit(const std::vector<int64_t>& gaps) {
  if (gaps.empty()) return kMinGapLimitMs;
  std::vector<int64_t> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median =
      n % 2 == 1 ? static_cast<double>(sorted[n / 2])
                 : (static_cast<double>(sorted[n / 2 - 1]) + static_cast<double>(sorted[n / 2])) / 2;
  const double limit = std::round(median * 3);  // halves away from zero
  return static_cast<int64_t>(std::clamp(limit, double(kMinGapLimitMs), double(kMaxGapLimitMs)));
}

std::vector<Moment> Clusterer::sessions(const std::vector<Stamp>& stamps) {
  std::vector<Moment> out;
  if (stamps.empty()) return out;
  MomentBuilder builder(stamps[0]);
  int64_t prevDay = builder.startDay;
  for (size_t i = 1; i < stamps.size(); ++i) {
    const Stamp& p = stamps[i - 1];
    const Stamp& s = stamps[i];
    const int64_t gap = s.captureMs() - p.captureMs();
    const int64_t day = localDayNumber(s.captureMs(), stampOffsetMin(s));
    if (builder.splitsBefore(p, s, gap, prevDay, day)) {
      out.push_back(builder.build());
      // The new builder starts without gaps, so the split limit falls back to 2 hours until a
      // second file joins.
      builder = MomentBuilder(s);
    } else {
      builder.add(s, gap);
    }
    prevDay = day;
  }
  // The builder holds at least one stamp here, so the last moment is added without a check.
  out.push_back(builder.build());
  return out;
}

std::optional<Clusterer::Home> Clusterer::home(const std::vector<Stamp>& stamps) {
  std::unordered_map<std::pair<int64_t, int64_t>, HomeCell, CellKeyHash> cells;
  for (const Stamp& s : stamps) {
    if (!s.hasPoint()) continue;
    const double lat = *s.lat();
    const double lon = *s.lon();
    const auto row = static_cast<int64_t>(std::floor(lat / kCellDegrees));
    // Columns are scaled by the cosine at the row's middle, about 0.71 near 45 degrees, so cells
    // keep a similar ground width. Using the photo's own latitude would give photos in one row
    // different column grids. The floor of 0.05 keeps the scale above zero at the poles.
    const double k =
        std::max(0.05, std::cos((static_cast<double>(row) + 0.5) * kCellDegrees * std::numbers::pi / 180.0));
    const auto column = static_cast<int64_t>(std::floor(k * lon / kCellDegrees));
    const std::pair<int64_t, int64_t> key{row, column};
    auto [it, created] = cells.try_emplace(key);
    // Numbered by first appearance. This breaks ties below, so the result does not depend on the
    // hash map's iteration order.
    if (created) it->second.order = cells.size();
    const int64_t day = localDayNumber(s.captureMs(), stampOffsetMin(s));
    it->second.days.insert(day);
    it->second.count += 1;
    it->second.latSum += lat;
    it->second.lonSum += lon;
  }
  const HomeCell* best = nullptr;
  for (const auto& [key, cell] : cells) {
    if (best == nullptr) {
      best = &cell;
      continue;
    }
    const auto rank = [](const HomeCell& c) { return std::make_tuple(c.days.size(), c.count); };
    if (rank(cell) > rank(*best) || (rank(cell) == rank(*best) && cell.order < best->order)) best = &cell;
  }
  if (best == nullptr) return std::nullopt;
  return Home{GeoPoint{best->latSum / best->count, best->lonSum / best->count},
              static_cast<int>(best->days.size())};
}

// The run must be non-empty and in time order, since the ends come from its first and last
// moments. Centres are weighted by geoCount, so a part with 30 located files pulls three times as
// hard as one with 10. Parts without a centre still add their files.
Moment Clusterer::mergeTrip(const std::vector<Moment>& run) {
  Moment trip;
  PointMean centres;
  for (const Moment& part : run) {
    trip.fileIds.insert(trip.fileIds.end(), part.fileIds.begin(), part.fileIds.end());
    if (part.center) {
      centres.add(part.center->lat, part.center->lon, part.geoCount);
      trip.geoCount += part.geoCount;
    }
  }
  trip.startMs = run.front().startMs;
  trip.startOffsetMin = run.front().startOffsetMin;
  trip.startDay = run.front().startDay;
  trip.endMs = run.back().endMs;
  trip.endOffsetMin = run.back().endOffsetMin;
  trip.endDay = run.back().endDay;
  trip.center = centres.mean();
  trip.isTrip = true;
  trip.parts = run;
  return trip;
}

// run collects consecutive moments away from home; held keeps moments without a position that
// follow it until the next one decides. Another fitting away moment takes the held ones into the
// run, otherwise flush puts them out as ordinary moments. Without a home, any located moment
// counts as away but must lie within 50 km of the run's first centre.
std::vector<Moment> Clusterer::trips(const std::vector<Moment>& moments, std::optional<GeoPoint> home) {
  if (moments.size() < 2) return moments;
  std::vector<Moment> out;
  std::vector<Moment> run;
  std::vector<Moment> held;
  const auto km = [](const GeoPoint& a, const GeoPoint& b) {
    return greatCircleKm(a.lat, a.lon, b.lat, b.lon);
  };
  const auto flush = [&] {
    if (!run.empty()) {
      const int64_t span = run.back().endDay - run.front().startDay;
      // A run within one local day stays as separate moments. So does one spanning 30 days or more
      // when no home is known; with a home there is no upper limit.
      if (span <= 0 || (!home && span >= kLongestTripDays)) {
        for (Moment& m : run)
          out.push_back(std::move(m));
      } else {
        out.push_back(mergeTrip(run));
      }
      run.clear();
    }
    for (Moment& m : held)
      out.push_back(std::move(m));
    held.clear();
  };
  for (const Moment& m : moments) {
    const bool away = m.center && (!home || km(*m.center, *home) > kAwayKm);
    // Adjacency is measured from the latest held moment, so files without a position can bridge
    // days: away on day 10, unlocated on day 11 and away on day 12 become one trip.
    const Moment* prev = !held.empty() ? &held.back() : !run.empty() ? &run.back() : nullptr;
    const bool adjacent = prev != nullptr && m.startDay - prev->endDay <= 1;
    bool nearRun = true;
    if (!home && !run.empty() && m.center && run.front().center) {
      nearRun = km(*m.center, *run.front().center) <= kAwayKm;
    }
    if (away && (prev == nullptr || adjacent) && nearRun) {
      for (Moment& h : held)
        run.push_back(std::move(h));
      held.clear();
      run.push_back(m);
    } else if (!m.center && !run.empty() && adjacent) {
      held.push_back(m);
    } else {
      // Flushing before placing this moment keeps the output in time order.
      flush();
      if (away)
        run.push_back(m);
      else
        out.push_back(m);
    }
  }
  flush();
  return out;
}

std::vector<Moment> Clusterer::cluster(const std::vector<Stamp>& stamps) {
  const std::optional<Home> found = home(stamps);
  std::optional<GeoPoint> centre;
  // A home seen on fewer than ten distinct days is dropped, and trips then uses its rules for an
  // unknown home.
  if (found && found->days >= kHomeDays) centre = found->center;
  return trips(sessions(stamps), centre);
}

std::vector<Moment> clusterStamps(const std::vector<Stamp>& stamps) {
  if (byCaptureOrder(stamps)) return Clusterer::cluster(stamps);
  std::vector<Stamp> sorted = stamps;
  // A stable sort keeps files with equal capture times in input order, so fileIds comes out the
  // same for the same input.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Stamp& a, const Stamp& b) { return a.captureMs() < b.captureMs(); });
  return Clusterer::cluster(sorted);
}

}  // namespace ombrel
