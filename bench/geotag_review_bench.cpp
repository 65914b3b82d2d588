// The geotag review on a 1,000,000-file index against three tracks of 500,000 points each (one a second):
// 100,000 unplaced photos were taken during the tracks, the other 900,000 spread over twenty years, half of
// them placed. Ours: loadGeotagShots on the index connection and buildReview of its candidates (without
// town names). The peer, in the same run: the same candidate statement as SQL of the bench's own on a plain
// connection to the same index file, its rows read, and one std::upper_bound per photo and track (goal at
// most 1.3 times). The sides take turns; medians are compared.
// 1,000,000 files; another size from the first argument or OMBREL_BENCH_FILES (a tenth during the tracks).
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "features/geotag/review/geotag_review.h"

namespace {

using namespace ombrel;

// Generates three tracks and an index in memory and on disk, then times the review code against
// plain SQL with a binary search. Both sides read the same GeotagInputs: the peer takes its window
// from the settings there and its time ranges from the tracks. Library must be filled before the
// rounds start, and the rounds leave its rows unchanged. The counts of the last round go into the
// report next to each other and are not checked for equality.
constexpr int kTracks = 3;
constexpr int kTrackPoints = 500'000;
// The starts lie about 694 days apart and a track lasts under six days, so the tracks do not
// overlap. Raising kTracks needs new entries here and in places, as missing ones would be zero.
constexpr int64_t kTrackStarts[kTracks] = {1'500'000'000'000, 1'560'000'000'000, 1'620'000'000'000};
constexpr int kRounds = 5;

// COALESCE matters for rows without a capture source: NULL NOT IN (...) is NULL and would drop
// them. The two parameters are the inclusive bounds of one track's time range.
constexpr const char* kRawRange =
    "SELECT f.id, f.capture_ms, f.tz_offset_min, f.pair_role FROM files f WHERE f.deleted_hlc IS NULL AND "
    "f.trashed_ms IS NULL AND f.hidden = 0 AND f.meta_json IS NOT NULL AND f.created_hlc <> '' AND "
    "f.capture_ms IS NOT NULL AND f.lat IS NULL AND COALESCE(f.capture_source, '') NOT IN ('fileMtime', "
    "'importTime', 'estimated', 'message') AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw')) AND "
    "f.capture_ms BETWEEN ? AND ?";

// Builds parallel vectors in which index i describes one point throughout, so every vector must
// get one entry per pass.
std::shared_ptr<const geotag::GpxTrack> walk(int64_t startMs, double lat, double lon) {
  auto track = std::make_shared<geotag::GpxTrack>();
  track->name = "walk";
  track->times.reserve(kTrackPoints);
  for (int i = 0; i < kTrackPoints; ++i) {
    // Times rise strictly by one second; the peer's std::upper_bound needs them sorted.
    track->times.push_back(startMs + int64_t(i) * 1000);
    // A small wave on top of a steady drift, which adds up to about 0.05 degrees by the last
    // point.
    track->lats.push_back(lat + 0.0001 * std::sin(i * 0.001) + i * 1e-7);
    track->lons.push_back(lon + 0.0001 * std::cos(i * 0.001) + i * 1e-7);
    track->eles.push_back(120 + 30 * std::sin(i * 0.0003));
    // Five segments of 100,000 points: point 250,000 falls in segment 2.
    track->segments.push_back(i / 100'000);
  }
  return track;
}

struct Library : bench::RawLibrary {
  explicit Library(int files) : RawLibrary("ombrel-geotag-bench", 0x6e) {
    fill(files);
    open();
  }
  void fill(int files) {
    bench::exec(raw, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        raw,
        "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, capture_source, "
        "kind, lat, lon) VALUES (?, 'h', '{}', ?, 60, 'exif', 'image', ?, ?)",
        -1, &insert, nullptr);
    const int during = files / 10;
    // 630,720,000,000 ms, too large for an int, hence the cast on the first factor. Leap days are
    // left out.
    const int64_t twentyYears = int64_t(20) * 365 * 86'400'000;
    char id[40];
    for (int i = 0; i < files; ++i) {
      std::snprintf(id, sizeof id, "%032x", i);
      int64_t ms;
      bool placed = false;
      if (i < during) {
        // Spread evenly over the tracks' time, a little past their ends.
        const int track = i % kTracks;
        // The track's 500,000 s plus ten minutes, five of them before the start and five after the
        // end.
        const int64_t span = int64_t(kTrackPoints) * 1000 + 600'000;
        // Row 7 goes to track 1 at slot 2. With 100,000 such rows, slots run to 33,333 over a
        // divisor of 33,334, about 15 s apart, so the offset stays below span. The added 1 also
        // prevents a division by zero when there are fewer than three rows.
        ms = kTrackStarts[track] - 300'000 + (int64_t(i / kTracks) * span) / (during / kTracks + 1);
      } else {
        // These years include the tracks' dates, so some unplaced photos of this branch fall into
        // a track's range too and become candidates beside the first tenth.
        ms = 1'100'000'000'000 + (int64_t(i - during) * twentyYears) / (files - during);
        placed = i % 2 == 0;
      }
      sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 2, ms);
      if (placed) {
        sqlite3_bind_double(insert, 3, 48.1);
        sqlite3_bind_double(insert, 4, 11.5);
      } else {
        // Bindings survive sqlite3_reset, so without an explicit NULL the row would inherit the
        // coordinates of the last placed one.
        sqlite3_bind_null(insert, 3);
        sqlite3_bind_null(insert, 4);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::exec(raw, "COMMIT");
    bench::exec(raw, "ANALYZE");
  }
};

struct RawShot {
  std::string id;
  int64_t ms;
};

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  Library library(files);
  geotag::GeotagInputs inputs;
  const double places[kTracks][2] = {{46.5, 8.0}, {38.7, -9.1}, {35.7, 139.7}};
  for (int t = 0; t < kTracks; ++t)
    inputs.tracks.push_back(
        {"track " + std::to_string(t), walk(kTrackStarts[t], places[t][0], places[t][1])});
  // The setting is in minutes, the track and capture times in milliseconds.
  const int64_t window = int64_t(inputs.settings.windowMin) * 60'000;

  const double stolenBefore = bench::stolenSeconds();
  std::vector<bench::Cost> ours, peer;
  size_t candidates = 0, rawCandidates = 0;
  int64_t fixed = 0, rawFixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto mine = [&] {
      bench::CostMeter meter;
      const auto shots = library.db->call(
          [&](sync::db::DbContext& context) { return geotag::loadGeotagShots(context, inputs); });
      // Loading and reviewing are timed as one, since the peer's meter also spans both query and
      // search.
      const geotag::GeotagReview review = geotag::buildReview(shots, inputs, nullptr);
      ours.push_back(meter.stop());
      candidates = shots.size();
      fixed = review.total;
    };
    auto theirs = [&] {
      bench::CostMeter meter;
      std::vector<RawShot> shots;
      std::unordered_set<std::string> seen;
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(library.raw, kRawRange, -1, &statement, nullptr);
      for (const auto& open : inputs.tracks) {
        // The range reaches beyond the track by the window and the candidate margin at both ends.
        sqlite3_bind_int64(statement, 1, open.track->startMs() - window - geotag::kCandidateMarginMs);
        sqlite3_bind_int64(statement, 2, open.track->endMs() + window + geotag::kCandidateMarginMs);
        while (sqlite3_step(statement) == SQLITE_ROW) {
          std::string id(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                         size_t(sqlite3_column_bytes(statement, 0)));
          const int64_t ms = sqlite3_column_int64(statement, 1);
          (void)sqlite3_column_int64(statement, 2);
          (void)sqlite3_column_type(statement, 3);
          // A photo inside the ranges of two tracks is kept once. insert copies the id, so it can
          // still be moved into shots afterwards.
          if (seen.insert(id).second) shots.push_back({std::move(id), ms});
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(statement);
      }
      sqlite3_finalize(statement);
      int64_t near = 0;
      for (const auto& shot : shots)
        for (const auto& open : inputs.tracks) {
          const auto& times = open.track->times;
          // Finds the first point later than the photo, so the one before it is at or before the
          // photo. A photo 2,500 ms after the start gets index 3, and its gap to point 2 is 500
          // ms.
          const auto after = std::upper_bound(times.begin(), times.end(), shot.ms);
          // Photos before the first point, or at or after the last one, are not counted. The count
          // is of photo and track pairs.
          if (after != times.begin() && after != times.end() && shot.ms - *(after - 1) <= window) ++near;
        }
      peer.push_back(meter.stop());
      rawCandidates = shots.size();
      rawFixed = near;
    };
    if (round % 2 == 0) {
      mine();
      theirs();
    } else {
      theirs();
      mine();
    }
  }

  bench::RatioReport report;
  report.what = "the geotag review of " + bench::groupedCount(int64_t(candidates)) + " candidates on a " +
                bench::groupedCount(files) + "-file index, three tracks of 500,000 points";
  report.ours = "loadGeotagShots on the index connection, buildReview without towns (" +
                bench::groupedCount(fixed) + " photos get a place)";
  report.peer = "the candidate statement raw per track (" + bench::groupedCount(int64_t(rawCandidates)) +
                " rows kept), one std::upper_bound per photo and track (" + bench::groupedCount(rawFixed) +
                " near a point)";
  report.goal = bench::atMost(1.3);
  report.ways = {{"", bench::medianCost(ours), bench::medianCost(peer)}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return 0;
}
