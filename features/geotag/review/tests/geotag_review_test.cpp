/*
 * Tests the candidate query on a real index database in a temporary directory, and the review on
 * candidates made by hand. minuteTrack supplies tracks whose latitude tells which minute a fix
 * came from, and ReviewRig inserts files that qualify unless a test changes a column. The times
 * are offsets from kT0, so range edges can be checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"
#include "features/geotag/review/geotag_review.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/temp_dir.h"

namespace ombrel::geotag::review_test {

constexpr int64_t kMin = 60'000;
constexpr int64_t kHour = 60 * kMin;
constexpr int64_t kT0 = 1717228800000;  // 2024-06-01T08:00:00Z

// A track of one point a minute from `fromMin` to `toMin` after kT0, at latitude = the minute.
OpenTrack minuteTrack(int64_t fromMin, int64_t toMin, int32_t segment = 1) {
  auto track = std::make_shared<GpxTrack>();
  // Both ends are included: 0 to 10 gives 11 points. Latitude is a tenth of the minute, so minute
  // 2 lies at 0.2.
  for (int64_t m = fromMin; m <= toMin; ++m) {
    track->times.push_back(kT0 + m * kMin);
    track->lats.push_back(static_cast<double>(m) / 10);
    track->lons.push_back(1);
    track->eles.push_back(std::nan(""));
    track->segments.push_back(segment);
  }
  return {"t", track};
}

struct ReviewRig {
  testing::TempDir dir;
  sync::db::LibraryDb db{(dir.path() / "index.sqlite").string(),
                         sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 7)))};

  void file(const std::string& id, int64_t ms, const std::string& extra = "", bool zoned = true) {
    db.call([&](sync::db::DbContext& context) {
      context.execute(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, tz_offset_min) VALUES "
          "(?, 'h', '{}', 'image', ?, ?)",
          {id, ms, zoned ? sync::db::DbValue(int64_t{120}) : sync::db::DbValue()});
      // extra is a list of SQL assignments pasted into the statement; it spoils or adds one
      // property of a file that otherwise qualifies.
      if (!extra.empty()) context.execute("UPDATE files SET " + extra + " WHERE id = ?", {id});
    });
  }
  void inAlbum(const std::string& id, const std::string& album, bool removed = false) {
    db.call([&](sync::db::DbContext& context) {
      context.execute("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
                      {id, album, int64_t{removed}});
    });
  }
  std::vector<std::string> candidates(const GeotagInputs& inputs) {
    auto rows = db.call([&](sync::db::DbContext& context) { return loadGeotagShots(context, inputs); });
    std::vector<std::string> ids;
    for (const auto& row : rows)
      ids.push_back(row.id);
    // The query has no ORDER BY, so the ids are sorted to make the comparison stable.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST(GeotagCandidates, OnlyPhotosWithoutAPlaceAndWithARealTime) {
  ReviewRig rig;
  rig.file("plain", kT0);
  rig.file("placed", kT0, "lat = 1, lon = 2");
  rig.file("mtime", kT0, "capture_source = 'fileMtime'");
  rig.file("estimated", kT0, "capture_source = 'estimated'");
  rig.file("exif", kT0, "capture_source = 'exif'");
  rig.file("trashed", kT0, "trashed_ms = 1");
  rig.file("hidden", kT0, "hidden = 1");
  rig.file("archived", kT0, "archived = 1");
  rig.file("doc", kT0, "kind = 'document'");
  rig.file("half", kT0, "pair_role = 'video'");
  // The last track ends at minute 12; adding the 5-minute window and the 30-hour margin gives the
  // last millisecond read. The next file lies one millisecond later and must be missed.
  rig.file("margin", kT0 + 12 * kMin + 5 * kMin + 30 * kHour);
  rig.file("beyond", kT0 + 12 * kMin + 5 * kMin + 30 * kHour + 1);
  GeotagInputs inputs;
  inputs.add(minuteTrack(0, 10));
  // Two overlapping tracks return the same files once.
  inputs.add(minuteTrack(5, 12));
  EXPECT_EQ(rig.candidates(inputs),
            (std::vector<std::string>{"archived", "exif", "half", "margin", "plain"}));
  rig.file("unzoned", kT0 + kMin, "", false);
  const auto shots =
      rig.db.call([&](sync::db::DbContext& context) { return loadGeotagShots(context, inputs); });
  std::map<std::string, std::tuple<int64_t, bool, std::optional<int64_t>>> read;
  for (const auto& shot : shots)
    read[shot.id] = {shot.ms, shot.shown, shot.tz};
  // An offset of 120 is read back as such, a paired file comes back as not shown, and a missing
  // offset stays empty rather than 0.
  EXPECT_EQ(read["plain"], std::make_tuple(kT0, true, std::optional<int64_t>(120)));
  EXPECT_EQ(read["half"], std::make_tuple(kT0, false, std::optional<int64_t>(120)));
  EXPECT_EQ(read["unzoned"], std::make_tuple(kT0 + kMin, true, std::optional<int64_t>()));

  rig.inAlbum("plain", "al");
  rig.inAlbum("exif", "al", true);
  rig.inAlbum("beyond", "al");
  // The album query ignores time, so "beyond" is found now, while "exif" is left out because its
  // link is marked removed.
  inputs.scope = {"al", "Trip"};
  EXPECT_EQ(rig.candidates(inputs), (std::vector<std::string>{"beyond", "plain"}));
}

TEST(GeotagCandidates, TracksWhoseRangesChainGiveEachFileOnce) {
  ReviewRig rig;
  // In hours after kT0, the long track's range runs from about -30 to 130, the short one's from
  // -20 to 41 and the late one's from 110 to 171. This file lies in the first two.
  rig.file("in long and short", kT0 + 20 * kHour);
  // Lost if joining the short range pulled the end back from 130 hours to 41.
  rig.file("in long only", kT0 + 80 * kHour);
  // 120 hours lies in both the long and the late range, so separate queries would return it twice.
  rig.file("in long and late", kT0 + 120 * kHour);
  rig.file("late only", kT0 + 8460 * kMin + 29 * kHour);
  rig.file("between none", kT0 - 40 * kHour);
  GeotagInputs inputs;
  // Given out of time order; the short track lies inside the long one, and the late one reaches only
  // the long one's end.
  inputs.add(minuteTrack(8400, 8460));
  inputs.add(minuteTrack(600, 660));
  inputs.add(minuteTrack(0, 6000));
  EXPECT_EQ(rig.candidates(inputs),
            (std::vector<std::string>{"in long and late", "in long and short", "in long only", "late only"}));
}

TEST(GeotagInputsAdd, TheSameTrackOpenedAgainIsRefused) {
  GeotagInputs inputs;
  const auto first = minuteTrack(0, 10);
  EXPECT_TRUE(inputs.add(first));
  // A new object, but with the same 11 points, start and end as the first.
  EXPECT_FALSE(inputs.add(minuteTrack(0, 10)));
  EXPECT_TRUE(inputs.add(minuteTrack(0, 11)));
  // Removal goes by the object, so the longer track with the same start stays.
  inputs.remove(first.track);
  ASSERT_EQ(inputs.tracks.size(), 1u);
  EXPECT_EQ(inputs.tracks[0].track->length(), 12u);
}

TEST(GeotagReviewBuild, CountsDaysPartsAndUnmatched) {
  // "local" has no offset, so its wall time depends on the device's zone. Berlin in June is two
  // hours ahead of UTC, the same as the 120 minutes of the other candidates.
  testing::ScopedTimeZone zone("Europe/Berlin");
  GeotagInputs inputs;
  inputs.add(minuteTrack(0, 10));
  auto gap = minuteTrack(30, 60);
  // The track was created non-const by minuteTrack, so changing it through the cast is defined.
  auto& gapTrack = const_cast<GpxTrack&>(*gap.track);
  // A hole between minutes 40 and 55 with no point.
  for (size_t i = 0; i < gapTrack.length(); ++i)
    if (gapTrack.times[i] > kT0 + 40 * kMin && gapTrack.times[i] < kT0 + 55 * kMin)
      gapTrack.times[i] = kT0 + 40 * kMin;
  inputs.add(gap);
  const std::vector<GeotagCandidate> candidates{
      {"a", kT0 + 2 * kMin, true, 120},
      {"live-video", kT0 + 2 * kMin, false, 120},
      {"local", kT0 + 3 * kMin, true, std::nullopt},  // the device's zone reads its wall clock back
      {"hole", kT0 + 48 * kMin, true, 120},
      {"margin", kT0 + 20 * kHour, true, 120},
  };
  const auto review = buildReview(candidates, inputs, [](double lat, double) -> std::optional<std::string> {
    return lat < 0.25 ? "Bonn" : "Köln";
  });
  // "a", "live-video" and "local" get a fix. Minute 48 is 8 minutes from one edge of the hole and
  // 7 from the other, both beyond the 5-minute window.
  ASSERT_EQ(review.fixes.size(), 3u);
  EXPECT_EQ(review.fixes[0].first, "a");
  EXPECT_DOUBLE_EQ(review.fixes[0].second.lat, 0.2);
  EXPECT_EQ(review.partIds, (std::set<std::string>{"live-video"}));
  EXPECT_EQ(review.total, 2);
  ASSERT_EQ(review.days.size(), 1u);
  EXPECT_EQ(review.days[0].dayKey, 20240601);
  // "a" lies at latitude 0.2, under the 0.25 limit, and "local" at 0.3, so the one day has two
  // towns.
  EXPECT_EQ(review.days[0].towns, (std::vector<std::string>{"Bonn", "Köln"}));
  EXPECT_EQ(review.unmatched, 1) << "the hole counts, the 30-hour margin does not";

  inputs.scope = {"al", "Trip"};
  // The photo 20 hours later now counts along with the one in the hole.
  EXPECT_EQ(buildReview(candidates, inputs, {}).unmatched, 2) << "in an album every shown photo counts";
  EXPECT_TRUE(buildReview(candidates, inputs, {}).days[0].towns.empty());
}

TEST(GeotagTowns, VisitEveryStepUntilThreeNames) {
  std::vector<GeotagFix> fixes;
  for (int i = 0; i < 100; ++i)
    fixes.push_back({static_cast<double>(i), 0, std::nullopt});
  std::vector<int> visited;
  const auto names = townsFor(
      [&](double lat, double) -> std::optional<std::string> {
        visited.push_back(static_cast<int>(lat));
        return lat < 10   ? std::optional<std::string>("A")
               : lat < 12 ? std::nullopt
                          : std::optional<std::string>(lat < 20 ? "B" : "C");
      },
      fixes);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  // 100 fixes give a step of 2. Latitude 10 has no name and is passed over, 12 brings B, and 20
  // brings the third name, which ends the visits.
  EXPECT_EQ(visited, (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
}

}  // namespace ombrel::geotag::review_test
