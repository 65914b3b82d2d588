/*
 * Checks the grid arithmetic mostly with tables of inputs and expected values, and the encoding of
 * dragged photos with a round trip and malformed payloads. Layout tests build their input in three
 * steps: daysOf makes entries, snapshotOf turns them into a snapshot, and geometryOf lays that out
 * with round sizes, so positions can be worked out by hand. Where an expected position comes from
 * the geometry itself, the test checks which section or cell was chosen, not the layout. Texts
 * that depend on the clock's zone or on the locale have these set in the test or passed in.
 */
#include "features/timeline/screens/grid_view_math.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "core/ui/photo_drag_mime.h"
#include "features/timeline/model/tests/model_fixtures.h"
#include "features/timeline/snapshots/locale_day_texts.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// `days` days of `perDay` photos each, newest first, one hour apart within a day.
std::vector<TimelineEntry> daysOf(int days, int perDay, const std::string& prefix = "p", int firstDay = 28) {
  // Day d falls on firstDay - d and photo i at hour 20 - i, so the list is already newest first.
  // With the default first day, 28 days reach back to 1 March and stay within one month, which
  // leaves a single month title. Ids read "p0_0", "p0_1", "p1_0".
  std::vector<TimelineEntry> entries;
  for (int d = 0; d < days; ++d)
    for (int i = 0; i < perDay; ++i)
      entries.push_back(
          entry(prefix + std::to_string(d) + "_" + std::to_string(i), utcMs(2024, 3, firstDay - d, 20 - i)));
  return entries;
}

TimelineSnapshot::Ptr snapshotOf(std::vector<TimelineEntry> entries) {
  return TimelineSnapshot::fromEntries(listOf(std::move(entries)), IsoDayTexts());
}

// Cells of 100 with gaps of 2, headers 36 and month titles 52.
GridGeometry geometryOf(TimelineSnapshot::Ptr snapshot, int columns = 4) {
  // The width fits the columns exactly: 4 cells of 100 and 3 gaps of 2 make 4 * 102 - 2 = 406.
  return GridGeometry(columns, std::move(snapshot), 2, 100, 36, 52, columns * 102 - 2);
}

TEST(FollowWindow, BuildsAroundTheViewAndWidensOnlyNearItsEdges) {
  // 28 days of 4 photos: sections of 138 (the first 190), so a viewport of 300 spans about two.
  const auto geometry = geometryOf(snapshotOf(daysOf(28, 4)));
  // {0, 0} is an empty window, so it is built without being forced.
  const auto atTop = followWindow(geometry, 0, 300, {0, 0}, false);
  EXPECT_EQ(atTop.first, 0);
  EXPECT_EQ(atTop.second, geometry.sectionsBetween(0, 3 * 300 + 300).second);

  // The near band at 2000 runs from 1400 to 2900, past the 1200 the first window was built to, so
  // a new one is made.
  const auto deep = followWindow(geometry, 2000, 300, atTop, false);
  EXPECT_EQ(deep, geometry.sectionsBetween(2000 - 900, 2000 + 1200));
  EXPECT_EQ(followWindow(geometry, 2050, 300, deep, false), deep) << "a small move keeps the built window";
  // Forced, the band's lower edge moves from 3200 to 3250 and passes the section that starts at
  // 190 + 22 * 138 = 3226, so the window must differ.
  EXPECT_NE(followWindow(geometry, 2050, 300, deep, true), deep) << "forced, it is computed anew";

  const auto none = GridGeometry(4, TimelineSnapshot::empty(), 2, 100, 36, 52, 406);
  // A window left from an earlier list is dropped, since its sections no longer exist.
  EXPECT_EQ(followWindow(none, 500, 300, {3, 9}, false), (std::pair<int, int>{0, 0}));
}

TEST(KeepPlace, PhotosArrivingAboveLeaveTheViewWhereItWas) {
  const auto before = geometryOf(snapshotOf(daysOf(10, 6)));
  auto more = daysOf(10, 6);
  // A new day of 5 above everything: its header, month title and two rows push the rest down.
  auto arrived = daysOf(1, 5, "new", 29);
  // The new day goes in front to keep the list newest first.
  arrived.insert(arrived.end(), more.begin(), more.end());
  const auto after = geometryOf(snapshotOf(arrived));
  const double offset = 900;
  // With equal columns the anchor is not consulted, so an empty one will do.
  const auto correction = keepPlace(before, after, offset, {});
  const int top = before.cellIndexAt(0, offset + 36);
  const int moved = after.snapshot()->indexOf(before.snapshot()->ids()[top]);
  // The new day is 88 + 204 = 292 high, but the month title moves to it from the old first day,
  // which shrinks by 52. The photos below therefore move down by 240.
  EXPECT_DOUBLE_EQ(correction.delta, after.cellRect(moved).top - before.cellRect(top).top);
  EXPECT_GT(correction.delta, 0);
  EXPECT_FALSE(correction.anchor) << "the same columns keep no zoom anchor";
}

TEST(KeepPlace, ZoomStepsHoldOneFileEvenWhenRoundingMovesIt) {
  const auto snapshot = snapshotOf(daysOf(12, 7));
  const auto four = geometryOf(snapshot, 4);
  const auto six = geometryOf(snapshot, 6);
  const double offset = 1000;
  const auto in = keepPlace(four, six, offset, {});
  ASSERT_TRUE(in.anchor);
  const std::string held = in.anchor->id;
  // With an empty anchor the file is chosen by position, one day header of 36 below the view's
  // top.
  EXPECT_EQ(held, snapshot->ids()[four.cellIndexAt(0, offset + 36)]);
  // The next step compares this number with its offset for equality, so it must be the exact place
  // the view is moved to.
  EXPECT_DOUBLE_EQ(in.anchor->pixels, offset + in.delta);
  // Back out from where the step left the view: the same file, back at its old top.
  const auto out = keepPlace(six, four, in.anchor->pixels, *in.anchor);
  ASSERT_TRUE(out.anchor);
  EXPECT_EQ(out.anchor->id, held);
  // Both steps measure the same file, so the two corrections cancel out.
  EXPECT_DOUBLE_EQ(in.anchor->pixels + out.delta, offset);
}

TEST(KeepPlace, TheNextSurvivorHoldsWhenTheTopPhotoGoes) {
  const auto entries = daysOf(10, 8);
  const auto before = geometryOf(snapshotOf(entries));
  const double offset = 700;
  // Here 736 lies in the second row of the third day, which is cell 20.
  const int top = before.cellIndexAt(0, offset + 36);
  auto fewer = entries;
  // Each entry has its own cell in the same order, so a cell index can serve as an entry index.
  fewer.erase(fewer.begin() + top);
  const auto after = geometryOf(snapshotOf(fewer));
  const auto correction = keepPlace(before, after, offset, {});
  // Photo 21 takes the removed photo's cell in the same row, so the expected correction works out
  // to 0.
  const int survivor = after.snapshot()->indexOf(entries[static_cast<size_t>(top) + 1].id);
  EXPECT_DOUBLE_EQ(correction.delta, after.cellRect(survivor).top - before.cellRect(top + 1).top);
}

TEST(KeepPlace, NothingMovesAtTheTopOrWithoutPhotos) {
  const auto full = geometryOf(snapshotOf(daysOf(3, 4)));
  const auto empty = geometryOf(TimelineSnapshot::empty());
  // The three calls cover an offset at the top, an empty new snapshot and an empty old one.
  EXPECT_EQ(keepPlace(full, full, 0, {}).delta, 0);
  EXPECT_EQ(keepPlace(full, empty, 300, {}).delta, 0);
  EXPECT_EQ(keepPlace(empty, full, 300, {}).delta, 0);
}

TEST(PinnedHeader, ScrollsWithItsSectionPinsAndIsPushedAway) {
  // With the title the header pins from offset 152, when its day row reaches the top, until 564,
  // when its foot meets the next section; it then rests at 600 - 88 = 512. Without a title it
  // rests at 600 - 36 = 564.
  struct Case {
    double offset;
    double title;
    double expected;
  };
  // A section at 100 whose next one starts at 600; the header is 88 tall with a 52 title, or 36 without.
  for (const auto& c : std::vector<Case>{{0, 52, 100},
                                         {130, 52, 100},
                                         {152, 52, 100},
                                         {300, 52, 248},
                                         {560, 52, 508},
                                         {570, 52, 512},
                                         {700, 52, 512},
                                         {300, 0, 300},
                                         {580, 0, 564}}) {
    const double full = c.title > 0 ? 88 : 36;
    EXPECT_DOUBLE_EQ(pinnedHeaderTop(100, 600, full, c.title, c.offset), c.expected)
        << c.offset << " " << c.title;
  }
}

TEST(AutoScroll, SpeedGrowsAcrossTheEdgeZones) {
  struct Case {
    double y;
    double factor;
  };
  // In a view of 600 the bottom zone starts at 544. Pointers outside the view, at -40 and 650,
  // keep full speed and do not exceed it.
  for (const auto& c : std::vector<Case>{
           {300, 0}, {56, 0}, {28, -0.5}, {0, -1}, {-40, -1}, {544, 0}, {572, 0.5}, {600, 1}, {650, 1}}) {
    EXPECT_DOUBLE_EQ(autoScrollFactor(c.y, 600), c.factor) << c.y;
  }
  EXPECT_DOUBLE_EQ(autoScrollFactor(572, 600) * kAutoScrollSpeed, 700);
}

TEST(DecodeSize, RoundsUpToSixtyFourAndSwitchesToLargePast320) {
  struct Case {
    double ratio;
    double cell;
    DecodeSize expected;
  };
  // The 320 limit applies to the pixels needed, not the rounded side: 2 * 160 is still small,
  // while 2 * 160.5 = 321 is large with a side of 384. The last three rows have no usable size and
  // give the default.
  for (const auto& c : std::vector<Case>{{1, 100, {128, false}},
                                         {1, 128, {128, false}},
                                         {2, 160, {320, false}},
                                         {2, 160.5, {384, true}},
                                         {1.5, 300, {512, true}},
                                         {1, 0, {0, false}},
                                         {1, -5, {0, false}},
                                         {1, std::numeric_limits<double>::quiet_NaN(), {0, false}}}) {
    EXPECT_EQ(decodeSizeFor(c.ratio, c.cell), c.expected) << c.ratio << " x " << c.cell;
  }
}

TEST(DayHeaderLabel, NamesRecentDaysAndAddsTheYearOnlyWhereNoTitleGivesIt) {
  // A fixed locale keeps the expected day and month names independent of the machine.
  const LocaleDayTexts texts(QLocale(QLocale::English, QLocale::UnitedKingdom));
  struct Case {
    CivilDate today;
    DaySection section;
    std::string expected;
  };
  const auto day = [](int y, int m, int d, bool title) {
    DaySection section;
    section.year = y;
    section.month = m;
    section.day = d;
    // Only the presence of a title matters to the label; its text is not read.
    if (title) section.monthTitle = "title";
    return section;
  };
  // The "Yesterday" rows cross a year's end and a leap day. The last two rows share one date and
  // differ only in the title, which is what drops the year.
  for (const auto& c : std::vector<Case>{
           {{2024, 3, 5}, day(2024, 3, 5, false), "Today"},
           {{2024, 3, 5}, day(2024, 3, 4, false), "Yesterday"},
           {{2024, 1, 1}, day(2023, 12, 31, true), "Yesterday"},
           {{2024, 3, 1}, day(2024, 2, 29, false), "Yesterday"},
           {{2024, 3, 5}, day(2024, 2, 10, false), "Sat, 10 Feb"},
           {{2024, 3, 5}, day(2023, 2, 10, false), "Fri, 10 Feb 2023"},
           {{2024, 3, 5}, day(2023, 2, 10, true), "Fri, 10 Feb"},
       }) {
    EXPECT_EQ(dayHeaderLabel(c.section, c.today, texts), c.expected) << c.expected;
  }
}

TEST(BadgeTexts, DurationsTrashDaysAndUploadProgress) {
  EXPECT_EQ(formatDuration(65'000), "1:05");
  EXPECT_EQ(formatDuration(3'725'000), "1:02:05");
  // Part of a second is cut off, not rounded up.
  EXPECT_EQ(formatDuration(999), "0:00");
  EXPECT_EQ(formatDuration(-5'000), "0:00");

  constexpr int64_t day = 86'400'000;
  // A fixed present keeps the results independent of the real clock.
  const int64_t now = 1'700'000'000'000;
  struct Trash {
    int64_t trashedMs;
    int left;
    std::string text;
  };
  // Files are kept 30 days here. At 29 days and 1 ms, just under a day is left and rounds up to 1;
  // at exactly 30 days the file is due. The two extreme times would overflow 64-bit sums, and the
  // largest also exceeds an int of days.
  for (const auto& c :
       std::vector<Trash>{{now - 29 * day - 1, 1, "1 d"},
                          {now - 27 * day, 3, "3 d"},
                          {now - 30 * day, 0, "today"},
                          {now - 90 * day, 0, "today"},
                          {std::numeric_limits<int64_t>::min(), 0, "today"},
                          {std::numeric_limits<int64_t>::max(), std::numeric_limits<int>::max(),
                           std::to_string(std::numeric_limits<int>::max()) + " d"}}) {
    EXPECT_EQ(trashDaysLeft(c.trashedMs, 30, now), c.left);
    EXPECT_EQ(trashDaysText(trashDaysLeft(c.trashedMs, 30, now)), c.text);
  }

  EXPECT_EQ(uploadingText(std::nullopt), "Uploading");
  EXPECT_EQ(uploadingText(0.0), "Uploading");
  EXPECT_EQ(uploadingText(0.1234), "Uploading, 12%");
  // 999.6 tenths of a percent round to 1000, so this reads 100% slightly before the end.
  EXPECT_EQ(uploadingText(0.9996), "Uploading, 100%");
  EXPECT_EQ(uploadingText(7.0), "Uploading, 100%");
}

TEST(DragPile, AtMostTwoFurtherTilesBesideTheStart) {
  struct Case {
    std::vector<std::string> ids;
    std::string start;
    std::vector<std::string> further;
    double side;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 500; ++i)
    many.push_back("f" + std::to_string(i));
  // The side is 72 + 12 = 84 for the start tile alone, plus 7 for each further tile. An id missing
  // from the list, such as "gone", excludes nothing, so the first two are taken.
  for (const auto& c : std::vector<Case>{{{"a"}, "a", {}, 84},
                                         {{"a", "b"}, "b", {"a"}, 91},
                                         {many, "f7", {"f0", "f1"}, 98},
                                         {{"b", "a", "c"}, "a", {"b", "c"}, 98},
                                         {{"x", "y", "z"}, "gone", {"x", "y"}, 98}}) {
    const DragPile pile = dragPile(c.ids, c.start);
    EXPECT_EQ(pile.further, c.further) << c.start;
    EXPECT_DOUBLE_EQ(pile.side, c.side) << c.start;
  }
}

TEST(PhotoDragMime, RoundTripsAndRefusesWhatIsNotAPayload) {
  const PhotoDragPayload payload{{"a1", "b2", "c3"}, "timeline"};
  EXPECT_EQ(decodePhotoDrag(encodePhotoDrag(payload)), payload);

  // One character over the limit, the shortest id that must be refused.
  const std::string tooLong(kMaxDragIdLength + 1, 'x');
  // The cases go from text that is no JSON object, through a wrong or missing field, to an empty
  // list, a number as id, an empty id and a number as scope.
  for (const char* bad : {"", "not json", "[]", "{\"ids\": \"a\", \"scope\": \"t\"}", "{\"ids\": [\"a\"]}",
                          "{\"ids\": [], \"scope\": \"t\"}", "{\"ids\": [1], \"scope\": \"t\"}",
                          "{\"ids\": [\"\"], \"scope\": \"t\"}", "{\"ids\": [\"a\"], \"scope\": 3}"}) {
    EXPECT_FALSE(decodePhotoDrag(QByteArray(bad)).has_value()) << bad;
  }
  EXPECT_FALSE(decodePhotoDrag(encodePhotoDrag({{tooLong}, "t"})).has_value());
  // Parentheses are needed: they ask for that many copies of "id", one more than a payload may
  // hold.
  std::vector<std::string> tooMany(kMaxDragIds + 1, "id");
  EXPECT_FALSE(decodePhotoDrag(encodePhotoDrag({tooMany, "t"})).has_value());
}

TEST(DefaultTitle, EveryScopeKindHasOne) {
  // Range titles use the device's dates. West of UTC, midnight UTC on 17 May would still read as
  // 16 May.
  ZoneScope zone("UTC");
  // This default stays in force for the process, so later tests see it too.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  const int64_t may17 = utcMs(2024, 5, 17, 0);
  EXPECT_EQ(defaultScopeTitle(TimelineScope::timeline()), "Photos");
  EXPECT_EQ(defaultScopeTitle(TimelineScope(TimelineScopeKind::favorites)), "Favorites");
  EXPECT_EQ(defaultScopeTitle(TimelineScope::collection("a")), "Album");
  EXPECT_EQ(defaultScopeTitle(TimelineScope(TimelineScopeKind::trash)), "Trash");
  EXPECT_EQ(defaultScopeTitle(TimelineScope(TimelineScopeKind::archived)), "Archive");
  EXPECT_EQ(defaultScopeTitle(TimelineScope(TimelineScopeKind::hidden)), "Hidden");
  EXPECT_EQ(defaultScopeTitle(TimelineScope::files({"a"})), "Photos");
  EXPECT_EQ(defaultScopeTitle(TimelineScope::review(ReviewFilter::noAlbum)), "Review");
  EXPECT_EQ(defaultScopeTitle(TimelineScope::tag({"sea", 3, {"sea"}})), "sea");
  // The range ends at 18 May 00:00, exclusive, so both ends fall on 17 May and a single date is
  // shown.
  EXPECT_EQ(defaultScopeTitle(TimelineScope::dateRange(may17, may17 + 86'400'000)), "17 May 2024");
  EXPECT_EQ(defaultScopeTitle(TimelineScope::dateRange(may17, may17 + 3 * 86'400'000)),
            "17 May 2024 - 19 May 2024");
}

TEST(CellLabel, SaysWhatTheBadgesShow) {
  // In early March Berlin is one hour ahead of UTC, so 13:07 UTC reads 14:07 on the device.
  ZoneScope zone("Europe/Berlin");
  // Without an offset by this device's clock.
  TimelineEntry photo = entry("a", utcMs(2024, 3, 5, 13, 7), std::nullopt);
  EXPECT_EQ(cellLabel(photo, 1, false, false), "Photo, 5 March 2024, 14:07");
  // The photo's own offset now replaces the device's zone: 13:07 UTC less 300 minutes is 08:07.
  photo.tzOffsetMin = -300;  // taken in New York
  photo.favorite = true;
  EXPECT_EQ(cellLabel(photo, 1, false, true), "Photo, 5 March 2024, 08:07, favorite, edited");
  EXPECT_EQ(cellLabel(photo, 1, true, false), "Photo, 5 March 2024, 08:07")
      << "the trash's badge hides the heart";
  photo.pending = true;
  EXPECT_EQ(cellLabel(photo, 1, true, true), "Photo, 5 March 2024, 08:07") << "never edited while on its way";
  TimelineEntry video = entry("v", utcMs(2024, 3, 5, 13, 7), std::nullopt);
  video.isVideo = true;
  EXPECT_EQ(cellLabel(video, 1, false, false), "Video, 5 March 2024, 14:07");
  video.durationMs = 3'725'000;
  EXPECT_EQ(cellLabel(video, 1, false, false), "Video, 1:02:05, 5 March 2024, 14:07");
  // The entry is still a video with a duration, yet the burst's count takes its place in the
  // label.
  EXPECT_EQ(cellLabel(video, 5, false, false), "Burst of 5 photos, 5 March 2024, 14:07");
  video.fileName = "notes.pdf";
  // A file name outranks the video flag, and the duration is left out with it.
  EXPECT_EQ(cellLabel(video, 1, false, false), "File, 5 March 2024, 14:07");
}

TEST(ArrivalVeil, StaggersOnlyUnderASlideAndNeverWithReducedMotion) {
  struct Case {
    bool reduced, show, rows;
    std::optional<double> route;
    bool done, staggered;
    double delayMs, durationMs;
  };
  // A delay of 60 is 300 * 0.2 at the slide's start, and 340 is the 160 ms spread plus the 180 ms
  // fade of the last row.
  const Case cases[] = {
      {true, true, true, 0.0, true, false, 0, kVeilClearMs},
      {false, true, true, 0.0, false, true, 60, 60 + 340},      // waits for a fifth of the slide
      {false, false, true, 0.1, false, true, 30, 30 + 340},     // the rows clear even without a wait
      {false, true, true, 0.25, false, true, 0, 340},           // past a fifth: no delay
      {false, true, true, std::nullopt, false, false, 0, 180},  // no slide: one fade
      {false, true, false, 0.0, false, false, 0, 180},          // no rows: one fade
      {false, false, false, 0.0, true, false, 0, 180},          // nothing waited for, no rows: no veil
  };
  for (const auto& c : cases) {
    const VeilPlan plan = planVeil(c.reduced, c.show, c.rows, c.route);
    EXPECT_EQ(plan.done, c.done) << c.reduced << c.show << c.rows;
    EXPECT_EQ(plan.staggered, c.staggered) << c.reduced << c.show << c.rows;
    // A finished plan is never run, so its times are not compared.
    if (plan.done) continue;
    EXPECT_DOUBLE_EQ(plan.delayMs, c.delayMs);
    EXPECT_DOUBLE_EQ(plan.durationMs, c.durationMs);
  }
}

TEST(ArrivalVeil, EachPartStaysOpaqueUntilItsStartThenClearsIn180Ms) {
  // Seven rows have 6 gaps, 144 ms in all, and keep the full step. Eight would need 168 ms, so
  // 160,000 is shared over 7 gaps, and twenty rows share it over 19.
  EXPECT_EQ(veilStepMicros(3), 24'000);
  EXPECT_EQ(veilStepMicros(7), 24'000);
  EXPECT_EQ(veilStepMicros(8), 22'857);
  EXPECT_EQ(veilStepMicros(20), 8'421);
  EXPECT_DOUBLE_EQ(veilOpacity(50, 60), 1);
  EXPECT_DOUBLE_EQ(veilOpacity(60, 60), 1);
  EXPECT_DOUBLE_EQ(veilOpacity(240, 60), 0);
  // 90 of the 180 ms have passed, so the fade is halfway in time.
  const double half = veilOpacity(150, 60);
  EXPECT_GT(half, 0);
  EXPECT_LT(half, 0.5) << "eased out: most of it has cleared halfway";
}

TEST(ArrivalVeil, TheFirstScreensRowsTileTheViewFromItsTop) {
  // Sections of 4 columns: the first with its month title (header 88), rows 102 apart.
  const auto geometry = geometryOf(snapshotOf(daysOf(3, 6)));
  // The spans are 0 to 190, 190 to 292 and 292 to 400; the last is cut off by the view's bottom.
  const auto rows = firstScreenRows(geometry, 0, 400);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().first, 0);
  EXPECT_EQ(rows.back().second, 400);
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].first, rows[i - 1].second) << "no gaps between rows";
  // The first row takes in the headers above it and ends with its own cells.
  EXPECT_DOUBLE_EQ(rows.front().second, geometry.headerHeight(0) + 102);
  // Further down, the view starts inside a row.
  const auto lower = firstScreenRows(geometry, 150, 200);
  // The row ending at 190 gives a first span of only 40, starting at the offset and not at the
  // row's own top.
  EXPECT_EQ(lower.front().first, 150);
  EXPECT_EQ(lower.back().second, 350);
  EXPECT_TRUE(firstScreenRows(geometry, 0, 0).empty());
  const auto none = GridGeometry(4, TimelineSnapshot::empty(), 2, 100, 36, 52, 406);
  // Without sections the whole view is one span, so a staggered veil would still cover it.
  EXPECT_EQ(firstScreenRows(none, 0, 300), (std::vector<std::pair<double, double>>{{0, 300}}));
}

}  // namespace
}  // namespace ombrel
