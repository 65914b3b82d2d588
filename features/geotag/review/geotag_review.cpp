/*
 * Finds the photos that lack a place and works out what the open tracks would give them.
 * loadGeotagShots reads candidates from the index, by album or by the tracks' time, and
 * buildReview then matches each one against the tracks and sums the result by day. The two must be
 * given the same inputs, since the settings shape both the ranges read and the matching. Hidden
 * halves of pairs get fixes too, but stay out of the counts.
 */
#include "features/geotag/review/geotag_review.h"

#include <algorithm>

#include "features/calendar/days/capture_day.h"

namespace ombrel::geotag {
namespace {

// A file with a NULL capture_source would make NOT IN yield NULL and drop out, so COALESCE turns
// it into '' and lets it pass. A macro, because adjacent string literals join at compile time.
#define OMBREL_GEOTAG_CANDIDATE                                                                            \
  "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.hidden = 0 AND f.meta_json IS NOT NULL AND "       \
  "f.created_hlc <> '' AND f.capture_ms IS NOT NULL AND f.lat IS NULL AND COALESCE(f.capture_source, '') " \
  "NOT IN ('fileMtime', 'importTime', 'estimated', 'message') AND (f.kind IS NULL OR f.kind IN ('image', " \
  "'video', 'raw'))"

// Has no time limit: an album's photos far from the tracks are read as well, so that they can be
// counted as unmatched.
constexpr const char* kAlbumSql =
    "SELECT f.id AS id, f.capture_ms AS ms, f.tz_offset_min AS tz, f.pair_role AS role FROM files f JOIN "
    "file_collections fc ON fc.file_id = f.id AND fc.collection_id = ? AND fc.removed = 0 "
    "WHERE " OMBREL_GEOTAG_CANDIDATE;

constexpr const char* kRangeSql =
    "SELECT f.id AS id, f.capture_ms AS ms, f.tz_offset_min AS tz, f.pair_role AS role FROM files f "
    "WHERE " OMBREL_GEOTAG_CANDIDATE " AND f.capture_ms BETWEEN ? AND ?";

#undef OMBREL_GEOTAG_CANDIDATE

}  // namespace

TrackList GeotagInputs::trackList() const {
  TrackList list;
  for (const auto& open : tracks)
    list.push_back(open.track);
  return list;
}

bool GeotagInputs::add(OpenTrack track) {
  if (!track.track || track.track->isEmpty()) return false;
  for (const auto& open : tracks)
    if (open.track->length() == track.track->length() && open.track->startMs() == track.track->startMs() &&
        open.track->endMs() == track.track->endMs())
      return false;
  tracks.push_back(std::move(track));
  return true;
}

void GeotagInputs::remove(const std::shared_ptr<const GpxTrack>& track) {
  std::erase_if(tracks, [&](const OpenTrack& open) { return open.track == track; });
}

std::vector<GeotagCandidate> loadGeotagShots(sync::db::DbContext& context, const GeotagInputs& inputs) {
  std::vector<GeotagCandidate> out;
  // Stepped in place: a range can hold a hundred thousand candidates, each read once.
  const auto take = [&](const sync::db::RowView& row) {
    // Columns follow the SELECT order: id, ms, tz, role. A NULL tz stays nullopt, which differs
    // from an offset of 0, and a file without a pair role is a shown one.
    if (row.isNull(0) || row.isNull(1)) return;
    out.push_back({std::string(row.text(0)), row.integer(1), row.isNull(3),
                   row.isNull(2) ? std::nullopt : std::optional<int64_t>(row.integer(2))});
  };
  if (inputs.scope.albumId) {
    context.eachRow(kAlbumSql, {*inputs.scope.albumId}, take);
    return out;
  }
  // Overlapping tracks' ranges are joined first, so each file comes from one query and needs no
  // set of ids seen to be given once.
  const int64_t window = int64_t{inputs.settings.windowMin} * 60'000;
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const auto& open : inputs.tracks) {
    if (open.track->isEmpty()) continue;
    ranges.emplace_back(open.track->startMs() - window - kCandidateMarginMs,
                        open.track->endMs() + window + kCandidateMarginMs);
  }
  // The join below looks only at the last joined range, which works only when ranges come in order
  // of their start.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int64_t, int64_t>> joined;
  for (const auto& range : ranges) {
    // BETWEEN includes both ends, so ranges that meet in one millisecond must join too, or a file
    // there would be read twice. The max keeps the longer end when a range lies inside the one
    // before it.
    if (!joined.empty() && range.first <= joined.back().second)
      joined.back().second = std::max(joined.back().second, range.second);
    else
      joined.push_back(range);
  }
  for (const auto& [from, to] : joined)
    context.eachRow(kRangeSql, {from, to}, take);
  return out;
}

std::vector<std::string> townsFor(const TownAt& townAt, const std::vector<GeotagFix>& fixes) {
  std::vector<std::string> names;
  if (!townAt) return names;
  // 100 fixes give a step of 2. Below 80 the step is 1, so up to 79 lookups can happen.
  const size_t step = fixes.size() > 40 ? fixes.size() / 40 : 1;
  for (size_t i = 0; i < fixes.size() && names.size() < 3; i += step) {
    const auto name = townAt(fixes[i].lat, fixes[i].lon);
    if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
  }
  return names;
}

GeotagReview buildReview(const std::vector<GeotagCandidate>& candidates, const GeotagInputs& inputs,
                         const TownAt& townAt) {
  GeotagReview review;
  if (inputs.tracks.empty()) return review;
  const TrackList tracks = inputs.trackList();
  const bool album = inputs.scope.albumId.has_value();
  std::map<int64_t, std::vector<GeotagFix>> byDay;
  for (const auto& candidate : candidates) {
    GeotagShot shot;  // its time is all the track needs
    // With a known offset ms is used as an instant; without one it is turned back into the
    // device's wall-clock time.
    if (candidate.tz)
      shot.instantMs = candidate.ms;
    else
      shot.localWallMs = deviceWallMs(candidate.ms);
    const int64_t t = trackTime(shot, inputs.settings);
    const auto fix = fixFor(tracks, t, inputs.settings);
    if (fix) {
      review.fixes.emplace_back(candidate.id, *fix);
      // A hidden half is written with its photo but noted in partIds, so fixes can hold more
      // entries than total counts.
      if (!candidate.shown)
        review.partIds.insert(candidate.id);
      else
        byDay[captureDayKey(candidate.ms, candidate.tz)].push_back(*fix);
      continue;
    }
    if (!candidate.shown) continue;
    if (album) {
      // Outside an album, only photos taken within a track's own span count; the wide query margin
      // would otherwise report photos unrelated to it.
      ++review.unmatched;
    } else if (std::any_of(tracks.begin(), tracks.end(), [&](const auto& track) {
                 return !track->isEmpty() && track->startMs() <= t && t <= track->endMs();
               })) {
      ++review.unmatched;
    }
  }
  for (const auto& [key, fixes] : byDay) {
    review.days.push_back({key, static_cast<int64_t>(fixes.size()), townsFor(townAt, fixes)});
    review.total += static_cast<int64_t>(fixes.size());
  }
  return review;
}

}  // namespace ombrel::geotag
