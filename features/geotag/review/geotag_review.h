#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/database.h"
#include "features/geotag/matching/geotag_matching.h"
#include "features/geotag/track/gpx_track.h"

namespace ombrel::geotag {

// Which photos are considered: one album, or every photo in the tracks' time.
struct GeotagScope {
  std::optional<std::string> albumId;
  std::optional<std::string> albumName;
  bool operator==(const GeotagScope&) const = default;
};

// What the user set on the geotag screen.
struct GeotagInputs {
  std::vector<OpenTrack> tracks;  // in opening order
  GeotagSettings settings;
  GeotagScope scope;

  TrackList trackList() const;
  // False, and no change, when a track with the same point count and first and last times is open.
  bool add(OpenTrack track);
  // Drops exactly this track (the same track object).
  void remove(const std::shared_ptr<const GpxTrack>& track);
};

// A photo without a place, as the index holds it.
struct GeotagCandidate {
  std::string id;
  int64_t ms = 0;
  bool shown = true;  // not the hidden half of a pair
  std::optional<int64_t> tz;
};

struct GeotagDay {
  int64_t dayKey = 0;
  int64_t count = 0;
  std::vector<std::string> towns;
  bool operator==(const GeotagDay&) const = default;
};

struct GeotagReview {
  std::vector<std::pair<std::string, GeotagFix>> fixes;  // in candidate order
  std::vector<GeotagDay> days;
  std::set<std::string> partIds;
  int64_t total = 0;
  int64_t unmatched = 0;
};

// The margin beyond the window on each side of a track that the whole-library query reads.
inline constexpr int64_t kCandidateMarginMs = 108'000'000;

// On the database thread: the candidates of the scope, each once, in query order.
std::vector<GeotagCandidate> loadGeotagShots(sync::db::DbContext& context, const GeotagInputs& inputs);

// A town's name near a point, or none; throws when the town table cannot be had.
using TownAt = std::function<std::optional<std::string>(double lat, double lon)>;

// Up to three distinct town names of a day's fixes, visiting every step-th fix.
std::vector<std::string> townsFor(const TownAt& townAt, const std::vector<GeotagFix>& fixes);

// The review of the candidates against the inputs' tracks; without `townAt` the days have no towns.
GeotagReview buildReview(const std::vector<GeotagCandidate>& candidates, const GeotagInputs& inputs,
                         const TownAt& townAt);

}  // namespace ombrel::geotag
