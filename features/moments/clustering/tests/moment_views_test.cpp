/*
 * Checks what a moment shows: its dates, collage, cover, title and album name, and whether it is
 * suggested. Moments are built by hand and passed in oldest first; momentViews drops the small
 * ones and turns the order round. Names come from a tiny place table parsed from text, while a
 * null resolver leaves the moments unnamed.
 */
#include "features/moments/clustering/moment_views.h"

#include <gtest/gtest.h>

namespace ombrel::moments_test {

constexpr int64_t kViewDay = 86'400'000;
// 2025-06-14T10:00Z, a Saturday.
constexpr int64_t kSaturday = 1'749'895'200'000;

// Days are counted at offset 0, so a test for another zone must set the offsets and both day
// numbers itself. No centre is set, so the moment has no place until a test gives it one.
Moment spanning(int64_t startMs, int64_t endMs, size_t files = 5) {
  Moment m;
  m.startMs = startMs;
  m.endMs = endMs;
  m.startDay = localDayNumber(startMs, 0);
  m.endDay = localDayNumber(endMs, 0);
  for (size_t i = 0; i < files; ++i)
    m.fileIds.push_back("f" + std::to_string(i));
  return m;
}

TEST(MomentViews, Dates) {
  struct Case {
    int64_t start, end;
    const char* text;
  } cases[] = {
      {kSaturday, kSaturday + 3'600'000, "Sat, 14 Jun 2025"},
      {kSaturday, kSaturday + 2 * kViewDay, "14 to 16 Jun 2025"},
      {kSaturday + 14 * kViewDay, kSaturday + 18 * kViewDay, "28 Jun to 2 Jul 2025"},
      {kSaturday + 199 * kViewDay, kSaturday + 203 * kViewDay, "30 Dec 2025 to 3 Jan 2026"},
      {-kViewDay, -kViewDay + 1, "Wed, 31 Dec 1969"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(momentDates(spanning(c.start, c.end)), c.text);
  // The clock where the photo was taken: 23:30 in New York is still the 13th.
  Moment west = spanning(kSaturday - 6 * 3'600'000 - 1'800'000, kSaturday - 6 * 3'600'000 - 1'800'000);
  // The start is 03:30Z on the 14th, and 240 minutes less is 23:30 on the 13th. The day numbers
  // are worked out again below because spanning() took them in UTC.
  west.startOffsetMin = west.endOffsetMin = -240;
  west.startDay = west.endDay = localDayNumber(west.startMs, -240);
  EXPECT_EQ(momentDates(west), "Fri, 13 Jun 2025");
}

TEST(MomentViews, CollageCoverTitlesAndNewestFirst) {
  Moment small = spanning(kSaturday, kSaturday, 3);
  EXPECT_EQ(momentCollage(small), small.fileIds);
  Moment ten = spanning(kSaturday + kViewDay, kSaturday + kViewDay, 10);
  // The picks fit the middles of four equal stretches: 1.25, 3.75, 6.25 and 8.75 of ten files,
  // each rounded down. With three files there is nothing to choose, so all are shown.
  EXPECT_EQ(momentCollage(ten), (std::vector<std::string>{"f1", "f3", "f6", "f8"}));

  const PlaceIndex towns =
      PlaceIndex::parse("name,ascii,country,lat,lon,population\nLyon,,FR,45.76,4.84,500000\n");
  const PlaceResolver resolver(std::make_shared<PlaceIndex>(towns), {});
  ten.center = GeoPoint{45.7, 4.8};
  const Moment four = spanning(kSaturday - kViewDay, kSaturday - kViewDay, 4);
  // The default minimum is five files, so the moments of four and three fall out and one view is
  // left.
  const auto views = momentViews({four, small, ten}, &resolver);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].title, "Lyon, FR");
  EXPECT_EQ(views[0].coverId, "f5");
  EXPECT_EQ(momentAlbumName(views[0]), "Lyon, FR, Sun, 15 Jun 2025");

  // A minimum of 1 lets the three-file moment through. The larger one still has its centre, but
  // without a resolver its title is the fallback, and the album name is then the date alone.
  const auto unnamed = momentViews({small, ten}, nullptr, 1);
  ASSERT_EQ(unnamed.size(), 2u);
  EXPECT_EQ(unnamed[0].title, "Photos");
  // The cover is the file at half the count, rounded down: 3 / 2 gives f1, as 10 / 2 gave f5
  // above.
  EXPECT_EQ(unnamed[1].coverId, "f1");
  EXPECT_EQ(momentAlbumName(unnamed[0]), "Sun, 15 Jun 2025");
}

// The newest big moment's cover, known without places, is the first view's cover whatever the places say.
TEST(MomentViews, TheNewestCoverIsTheFirstViewsWithoutPlaces) {
  const PlaceIndex towns =
      PlaceIndex::parse("name,ascii,country,lat,lon,population\nLyon,,FR,45.76,4.84,500000\n");
  const PlaceResolver resolver(std::make_shared<PlaceIndex>(towns), {});
  Moment placed = spanning(kSaturday, kSaturday, 6);
  placed.center = GeoPoint{45.7, 4.8};
  const Moment five = spanning(kSaturday + kViewDay, kSaturday + kViewDay, 5);
  const Moment four = spanning(kSaturday + 2 * kViewDay, kSaturday + 2 * kViewDay, 4);
  struct Case {
    std::vector<Moment> moments;
    std::optional<std::string> cover;
  } cases[] = {
      {{}, std::nullopt},
      {{four}, std::nullopt},
      {{placed}, "f3"},              // six files: the later middle one
      {{placed, five, four}, "f2"},  // the newest of five or more, not the newest
      {{five, placed}, "f3"},
  };
  // In the last case the six-file moment starts a day earlier but stands last, and its f3 wins.
  // Newest therefore means last in the list, and callers must pass moments in time order.
  for (const auto& c : cases) {
    EXPECT_EQ(newestMomentCover(c.moments), c.cover);
    // The cast gives both entries one type, since a braced list of a pointer and a bare nullptr
    // has no common type to deduce.
    for (const PlaceResolver* places : {&resolver, static_cast<const PlaceResolver*>(nullptr)}) {
      const auto views = momentViews(c.moments, places);
      EXPECT_EQ(views.empty() ? std::nullopt : std::optional(views.front().coverId), c.cover);
    }
  }
}

TEST(MomentViews, TripTakesThePlaceMostFilesWereNear) {
  const PlaceIndex towns = PlaceIndex::parse(
      "name,ascii,country,lat,lon,population\nLyon,,FR,45.76,4.84,500000\nNice,,FR,43.70,7.27,340000\n");
  const PlaceResolver resolver(std::make_shared<PlaceIndex>(towns), {});
  const auto part = [](GeoPoint at, size_t files) {
    Moment m = spanning(kSaturday, kSaturday, files);
    m.center = at;
    return m;
  };
  const GeoPoint lyon{45.76, 4.84}, nice{43.7, 7.27};
  // Lyon's 3 + 1 files equal Nice's 4, but Nice reaches 4 at the second part, while Lyon still
  // stands at 3.
  Moment trip = Clusterer::mergeTrip({part(lyon, 3), part(nice, 4), part(lyon, 1)});
  EXPECT_EQ(momentPlace(trip, resolver)->name, "Nice");
  // Equal totals: the place that got there first.
  trip = Clusterer::mergeTrip({part(lyon, 2), part(nice, 4), part(lyon, 2)});
  EXPECT_EQ(momentPlace(trip, resolver)->name, "Nice");
}

TEST(MomentViews, SuggestionsNeedSizeNoKeyAndNoAlbum) {
  const auto view = [](size_t files, bool placed, int64_t start = kSaturday) {
    MomentView v;
    v.moment = spanning(start, start, files);
    if (placed) v.place = Place{"Lyon", "FR", 45.76, 4.84, 0};
    return v;
  };
  // Sizes sit on both sides of the two limits: a placed moment needs 8 files and an unplaced one
  // 20. The starts 1 and 3 identify the two that pass.
  const std::vector<MomentView> views{view(7, true), view(8, true, 1), view(19, false, 2),
                                      view(20, false, 3)};
  auto kept = suggestedMoments(views, AlbumCoverage(), MomentKeys());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].moment.startMs, 1);
  EXPECT_EQ(kept[1].moment.startMs, 3);
  // The key is the start and count of the 20-file moment, so the placed one is left.
  kept = suggestedMoments(views, AlbumCoverage(), MomentKeys({"3-20"}));
  ASSERT_EQ(kept.size(), 1u);
  AlbumCoverage coverage;
  for (const auto& id : views[1].moment.fileIds)
    coverage.add(id, "album", false);
  EXPECT_TRUE(suggestedMoments({views[1]}, coverage, MomentKeys()).empty());
}

}  // namespace ombrel::moments_test
