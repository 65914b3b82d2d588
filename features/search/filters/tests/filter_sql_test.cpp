/*
 * Runs the filters' SQL against small SQLite libraries and compares the ids it picks, order
 * included. One group checks each filter and some combinations on a seeded library, another the
 * collection and scope bases, and another reads SQLite's query plan to see that the indexes are
 * used. The range tests place captures around day boundaries and compare the result with
 * hand-worked rows or with wallClockOracle, a plainer statement of the same rule. Where local time
 * decides the outcome, the time zone is pinned, because the bounds are turned into wall time by
 * the device's zone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core_sync/src/db/query_rows.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/search/filters/capture_range.h"
#include "features/search/filters/grid_base.h"
#include "features/search/filters/search_filters.h"
#include "features/search/filters/tests/seeded_library.h"
#include "features/timeline/model/timeline_scope.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;
using testing::gridSql;
using testing::Ids;
using testing::idsFor;
using testing::SeededLibrary;

TEST(FilterSql, EachFilterAloneAndCombinedSelectsItsRows) {
  SeededLibrary library;
  // Listed in the order the grid returns them, since the comparison minds order; allBut copies
  // from this list and so keeps it.
  const Ids all = {"p1", "p2", "v1", "r1", "l1", "m1", "ch1", "sh1", "lk1", "n1"};
  auto allBut = [&](const Ids& left) {
    Ids ids;
    std::copy_if(all.begin(), all.end(), std::back_inserter(ids),
                 [&](const auto& id) { return std::find(left.begin(), left.end(), id) == left.end(); });
    return ids;
  };
  using K = SearchKind;
  struct Case {
    const char* name;
    SearchFilters filters;
    Ids expected;
  };
  // Fields left out of an initialiser keep their defaults and add no condition. An empty camera is
  // still a filter, unlike no camera: it picks the files that name none. The combined cases also
  // guard the order of bound values, as a value landing on the wrong placeholder would change the
  // rows.
  const Case cases[] = {
      {"none", {}, all},
      {"text never narrows here", {.text = "sea"}, all},
      {"photo: everything but videos", {.kind = K::photo}, allBut({"v1"})},
      {"video", {.kind = K::video}, {"v1"}},
      {"screenshot: never a video", {.kind = K::screenshot}, {"p2"}},
      {"live: paired still and motion photo", {.kind = K::livePhoto}, {"l1", "m1"}},
      {"raw", {.kind = K::raw}, {"r1"}},
      {"favourites", {.favoritesOnly = true}, {"p1"}},
      {"located", {.hasLocation = true}, {"p1"}},
      {"not located", {.withoutLocation = true}, allBut({"p1"})},
      {"both location flags select nothing", {.hasLocation = true, .withoutLocation = true}, {}},
      {"rating", {.minRating = 3}, {"p1"}},
      {"rating 2", {.minRating = 2}, {"p1", "p2"}},
      {"camera", {.camera = CameraOption{"Apple", "iPhone 15"}}, {"p1"}},
      {"a make stored as a number reads as its digits", {.camera = CameraOption{"5", "X"}}, {"n1"}},
      {"no camera at all", {.camera = CameraOption{"", ""}}, allBut({"p1", "r1", "n1"})},
      {"device", {.origin = OriginOption{.kind = OriginKind::device, .deviceId = "devA"}}, {"p1", "v1"}},
      {"short clock text: the empty device",
       {.origin = OriginOption{.kind = OriginKind::device, .deviceId = ""}},
       {"n1"}},
      {"shared into the app", {.origin = OriginOption{.kind = OriginKind::shared}}, {"sh1"}},
      {"link: link operations and shares from outside the inbox",
       {.origin = OriginOption{.kind = OriginKind::link}},
       {"r1", "lk1"}},
      {"chat", {.origin = OriginOption{.kind = OriginKind::chat, .chatApp = "WhatsApp"}}, {"ch1"}},
      {"chat of another app", {.origin = OriginOption{.kind = OriginKind::chat, .chatApp = "Telegram"}}, {}},
      {"kept in the home store: all but the absent", {.keptIn = KeptInOption{"home", true}}, allBut({"p2"})},
      {"kept in another store: only the present", {.keptIn = KeptInOption{"S2", false}}, {"r1"}},
      {"a removed store keeps nothing", {.keptIn = KeptInOption{"gone", false}}, {}},
      {"video from a device",
       {.kind = K::video, .origin = OriginOption{.kind = OriginKind::device, .deviceId = "devA"}},
       {"v1"}},
      {"favourite, located, rated, Apple, home",
       {.camera = CameraOption{"Apple", "iPhone 15"},
        .favoritesOnly = true,
        .hasLocation = true,
        .minRating = 4,
        .keptIn = KeptInOption{"home", true}},
       {"p1"}},
      {"photos from a link in S2",
       {.kind = K::photo,
        .origin = OriginOption{.kind = OriginKind::link},
        .keptIn = KeptInOption{"S2", false}},
       {"r1"}},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each failing case by its name.
  for (const auto& c : cases)
    EXPECT_EQ(idsFor(library.index, GridBase{}, c.filters), c.expected) << c.name;
}

TEST(FilterSql, ACollectionBindsItsIdFirstAndTakesItsLiveMembersOnly) {
  SeededLibrary library;
  // The kind adds fixed text only, so the rating's 1 is the one filter value bound, and the
  // expected list is the collection id followed by 1. The base's range of 1 to 2 must leave
  // nothing behind.
  const SearchFilters filters{.kind = SearchKind::photo, .minRating = 1};
  std::vector<DbValue> values;
  (void)gridSql(GridBase{"A", 1, 2}, filters, values);
  EXPECT_EQ(values, (std::vector<DbValue>{DbValue("A"), DbValue(int64_t{1})}))
      << "the collection id before any filter's value, and no range";
  EXPECT_EQ(idsFor(library.index, GridBase{"A", std::nullopt, std::nullopt}, {}), (Ids{"p1", "v1", "r1"}));
  // Of the three members, the photo kind drops v1 and the minimum rating drops r1 as well; the
  // next check, without the rating, gets r1 back.
  EXPECT_EQ(idsFor(library.index, GridBase{"A", std::nullopt, std::nullopt}, filters), (Ids{"p1"}));
  EXPECT_EQ(idsFor(library.index, GridBase{"A", std::nullopt, std::nullopt}, {.kind = SearchKind::photo}),
            (Ids{"p1", "r1"}));
}

TEST(FilterSql, GridBasesOfScopes) {
  EXPECT_EQ(GridBase::forScope(TimelineScope::timeline()), GridBase{});
  EXPECT_EQ(GridBase::forScope(TimelineScope::collection("A")), (GridBase{"A", std::nullopt, std::nullopt}));
  // The two ends differ, so swapping them in forScope would show.
  EXPECT_EQ(GridBase::forScope(TimelineScope::dateRange(1, 2)), (GridBase{std::nullopt, 1, 2}));
  // These kinds take forScope's default branch, which gives no base and so no filters.
  for (auto kind : {TimelineScopeKind::favorites, TimelineScopeKind::trash, TimelineScopeKind::archived,
                    TimelineScopeKind::hidden, TimelineScopeKind::files, TimelineScopeKind::review,
                    TimelineScopeKind::tag})
    EXPECT_EQ(GridBase::forScope(TimelineScope(kind)), std::nullopt) << toString(kind);
}

TEST(FilterSql, TheWholeLibraryAndRangesScanFilesFiltersByCaptureTime) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  SeededLibrary library;
  // Asks SQLite how it would run the grid's statement and joins the steps' descriptions, one to a
  // line, so that the checks can search plain text.
  auto plan = [&](const GridBase& base, const SearchFilters& filters) {
    std::vector<DbValue> values;
    auto sql = gridSql(base, filters, values);
    std::string text;
    library.index->call([&](DbContext& context) {
      for (const auto& row : context.select("EXPLAIN QUERY PLAN " + sql, values))
        text += sync::db::convertText(row["detail"]) + "\n";
    });
    return text;
  };
  // One day, from 24 to 48 hours after the epoch. Only the plan is looked at, so it does not
  // matter whether a capture falls inside.
  const auto day = plan(GridBase{std::nullopt, 86'400'000, 2 * 86'400'000}, {.kind = SearchKind::video});
  // Both ends must come from the coarse terms on the bare column. The exact term adds an offset to
  // capture_ms, and an index on the column cannot be searched by that sum.
  EXPECT_NE(day.find("USING INDEX files_filters (capture_ms>? AND capture_ms<?)"), std::string::npos) << day;
  // The library's lowest and highest offsets come from the ends of their own index, not from a scan.
  EXPECT_NE(day.find("COVERING INDEX files_zones"), std::string::npos) << day;
  // SQLite writes SEARCH for a lookup and SCAN for reading a table or index from end to end, so no
  // step may do the latter.
  EXPECT_EQ(day.find("SCAN"), std::string::npos) << day;
  // Here the range comes from the filters, not from the base, and must reach the index all the
  // same; with a start alone, only the lower bound appears.
  const auto filtered = plan(GridBase{}, {.startMs = 86'400'000, .favoritesOnly = true});
  EXPECT_NE(filtered.find("USING INDEX files_filters (capture_ms>?)"), std::string::npos) << filtered;
  const auto whole = plan(GridBase{}, {.camera = CameraOption{"Apple", "iPhone 15"}});
  EXPECT_NE(whole.find("files_filters"), std::string::npos) << whole;
  // SQLite reports a TEMP B-TREE when it has to sort by itself, which would mean reading the whole
  // result before giving the first row.
  EXPECT_EQ(whole.find("TEMP B-TREE"), std::string::npos) << "the index gives the order: " << whole;
}

TEST(FilterSql, DaysAreThoseOfEachPhotosOwnClock) {
  // With another zone the same instants would have other wall times, and the rows expected below
  // would no longer hold.
  testing::ScopedTimeZone zone("Europe/Berlin");
  TestIndex index;
  // 2024-03-10 00:00 in Berlin (UTC+1).
  const int64_t dayStart = 1'710'025'200'000;
  // A plain 24 hours is right here because Berlin does not change its clocks on 10 March.
  const int64_t dayEnd = dayStart + 86'400'000;
  const int64_t hour = 3'600'000;
  // 23:30 on 10 March in UTC-8 is 08:30 UTC on the 11th, 09:30 on the 11th in Berlin.
  addFile(index, "pacific",
          "capture_ms = " + std::to_string(dayEnd + 8 * hour + 30 * 60000) + ", tz_offset_min = -480");
  // 00:30 on the 11th in Tokyo (UTC+9) is 15:30 UTC on the 10th, in Berlin's day by instant.
  addFile(index, "tokyo",
          "capture_ms = " + std::to_string(dayEnd - 8 * hour + 30 * 60000) + ", tz_offset_min = 540");
  // No offset: by the instant. 23:30 UTC on the 10th is 00:30 on the 11th in Berlin.
  addFile(index, "utcLate", "capture_ms = " + std::to_string(dayEnd + 30 * 60000));
  // 23:30 UTC on the 9th is 00:30 on the 10th in Berlin, half an hour inside the range.
  addFile(index, "utcEarly", "capture_ms = " + std::to_string(dayStart + 30 * 60000));
  const GridBase base{std::nullopt, dayStart, dayEnd};
  // As instants, "pacific" lies 8.5 hours after dayEnd and "tokyo" 7.5 hours before it, so a test
  // by instant alone would take the wrong one of the two.
  EXPECT_EQ(idsFor(index, base, {}), (Ids{"pacific", "utcEarly"}));
  EXPECT_EQ(idsFor(index, GridBase{}, {.startMs = dayStart, .endMs = dayEnd}), (Ids{"pacific", "utcEarly"}));
  // "tokyo" belongs to the 11th by its own clock though its instant comes before dayEnd. The index
  // bound has to reach back for it: the wall time dayEnd + 1 hour, less the highest offset of 9
  // hours, gives dayEnd - 8 hours.
  EXPECT_EQ(idsFor(index, GridBase{}, {.startMs = dayEnd}), (Ids{"utcLate", "tokyo"}));

  // Across the change to summer time a day lasts 23 hours: 31 March 2024 in Berlin.
  const int64_t marchStart = 1'711'839'600'000;     // 2024-03-31T00:00+01:00
  const int64_t marchEnd = marchStart + 23 * hour;  // 2024-04-01T00:00+02:00
  addFile(index, "summerLate", "capture_ms = " + std::to_string(marchEnd - 60000) + ", tz_offset_min = 120");
  // Exactly on the end, so it is left out; a day taken as 24 hours would wrongly include it.
  addFile(index, "summerNext", "capture_ms = " + std::to_string(marchEnd) + ", tz_offset_min = 120");
  // The zone difference is 60 minutes at the start and 120 at the end, so this goes through the
  // two separate comparisons instead of BETWEEN.
  EXPECT_EQ(idsFor(index, GridBase{std::nullopt, marchStart, marchEnd}, {}), (Ids{"summerLate"}));
  // And back in October it lasts 25: 27 October 2024.
  const int64_t octoberStart = 1'729'980'000'000;       // 2024-10-27T00:00+02:00
  const int64_t octoberEnd = octoberStart + 25 * hour;  // 2024-10-28T00:00+01:00
  // 23:59 on the 27th by its own clock, in the 25th hour of the day, which a 24-hour day would
  // miss.
  addFile(index, "autumnLate", "capture_ms = " + std::to_string(octoberEnd - 60000) + ", tz_offset_min = 60");
  // Exactly on the start, which is part of the range.
  addFile(index, "autumnFirst", "capture_ms = " + std::to_string(octoberStart) + ", tz_offset_min = 120");
  EXPECT_EQ(idsFor(index, GridBase{std::nullopt, octoberStart, octoberEnd}, {}),
            (Ids{"autumnLate", "autumnFirst"}));
}

// The range as a test of every row: the coarse bounds 14 hours out, then each row by its own clock when
// it has an offset, else by the instant. The statement under test must pick exactly these rows.
Ids wallClockOracle(TestIndex& index, std::optional<int64_t> start, std::optional<int64_t> end) {
  // Shares the grid's base condition but names no index and reads no library offsets, so the
  // expected rows do not depend on the narrowing under test.
  std::string sql = "SELECT f.id FROM files f WHERE " + std::string(kGridBaseCondition);
  std::vector<DbValue> values;
  if (start) {
    sql +=
        " AND f.capture_ms >= ? AND (CASE WHEN f.tz_offset_min IS NULL THEN f.capture_ms >= ? ELSE "
        "f.capture_ms + f.tz_offset_min * 60000 >= ? END)";
    values.insert(values.end(),
                  {DbValue(*start - kCaptureMarginMs), DbValue(*start), DbValue(toLocalWallMs(*start))});
  }
  if (end) {
    sql +=
        " AND f.capture_ms < ? AND (CASE WHEN f.tz_offset_min IS NULL THEN f.capture_ms < ? ELSE "
        "f.capture_ms + f.tz_offset_min * 60000 < ? END)";
    values.insert(values.end(),
                  {DbValue(*end + kCaptureMarginMs), DbValue(*end), DbValue(toLocalWallMs(*end))});
  }
  Ids ids;
  index->call([&](DbContext& context) {
    // Many test rows share one capture_ms, differing only in offset, so the tie-break by id is
    // part of what gets compared.
    for (const auto& row : context.select(sql + " ORDER BY f.capture_ms DESC, f.id ASC", values))
      ids.push_back(sync::db::convertText(row["id"]));
  });
  return ids;
}

TEST(FilterSql, CaptureRangesPickTheRowsOfTheWallClockTestInEveryZone) {
  const int64_t minute = 60'000;
  const int64_t hour = 60 * minute;
  const int64_t day = 24 * hour;
  const int64_t berlinSpring = 1'711'839'600'000;  // 2024-03-31T00:00+01:00, a day of 23 hours
  const int64_t berlinAutumn = 1'729'980'000'000;  // 2024-10-27T00:00+02:00, a day of 25 hours
  const int64_t utcMidnight = 1'704'844'800'000;   // 2024-01-10T00:00Z
  // Libraries of each shape: offsets of every side out to ±14 hours, none at all, one zone in summer and
  // winter, and a single offset.
  const std::vector<std::vector<std::optional<int>>> libraries = {
      {std::nullopt, -720, -660, -480, -300, 0, 60, 120, 330, 345, 540, 780, 840},
      {std::nullopt},
      {std::nullopt, 60, 120},
      {-300},
  };
  // These serve both as the centres of the captures and as the starts of the ranges. A midnight in
  // one zone is an ordinary hour in another, so ranges that begin in mid-day are covered too.
  const std::vector<int64_t> edges = {utcMidnight,  utcMidnight + day,
                                      berlinSpring, berlinSpring + 23 * hour,
                                      berlinAutumn, berlinAutumn + 25 * hour};
  // Captures either side of each edge: exactly on it, a millisecond off, and out to past the margin.
  const std::vector<int64_t> steps = {
      0,         1,         -1,         30 * minute,   -30 * minute,   5 * hour,
      -5 * hour, 14 * hour, -14 * hour, 14 * hour + 1, -14 * hour - 1, 26 * hour,
      -26 * hour};
  for (size_t shape = 0; shape < libraries.size(); ++shape) {
    // Each shape needs its own index, because the range's bounds depend on the highest and lowest
    // offset of all files present. The first shape gets 6 edges x 13 steps x 13 offsets = 1014
    // rows.
    TestIndex index;
    int n = 0;
    for (const int64_t edge : edges)
      for (const int64_t step : steps)
        for (const auto& offset : libraries[shape]) {
          const std::string id = "r" + std::to_string(n++);
          addFile(index, id);
          index.exec("UPDATE files SET capture_ms = ?, tz_offset_min = ? WHERE id = ?",
                     {DbValue(edge + step), offset ? DbValue(int64_t{*offset}) : DbValue(), DbValue(id)});
        }
    // From UTC-11 in Pago Pago to UTC+14 on Kiritimati, with a half-hour zone and two that change
    // their clocks on different dates. The rows stay as they are; only the wall times of the
    // bounds move.
    for (const char* zone : {"UTC", "Europe/Berlin", "Pacific/Kiritimati", "Pacific/Pago_Pago",
                             "America/Los_Angeles", "Asia/Kolkata"}) {
      testing::ScopedTimeZone scoped(zone);
      for (const int64_t edge : edges)
        // Empty, reversed and one-millisecond ranges too: a capture must lie before the end, never on it.
        for (const int64_t length :
             {day, 23 * hour, 25 * hour, hour, 40 * day, int64_t{1}, int64_t{0}, -hour}) {
          // Four libraries, six zones, six edges and eight lengths make 1152 ranges, so a mismatch
          // has to say which one it belongs to.
          const auto what = std::string(zone) + " library " + std::to_string(shape) + " from " +
                            std::to_string(edge) + " for " + std::to_string(length);
          const auto expected = wallClockOracle(index, edge, edge + length);
          EXPECT_EQ(idsFor(index, GridBase{std::nullopt, edge, edge + length}, {}), expected) << what;
          // The same range through appendWhere instead of fromWhere; both must pick the same rows.
          EXPECT_EQ(idsFor(index, GridBase{}, {.startMs = edge, .endMs = edge + length}), expected) << what;
        }
      for (const int64_t edge : edges) {
        // A single bound cannot use BETWEEN, so these two checks cover the lone >= and < terms and
        // the index bound that goes with each.
        EXPECT_EQ(idsFor(index, GridBase{}, {.startMs = edge}), wallClockOracle(index, edge, std::nullopt))
            << zone << " from " << edge;
        EXPECT_EQ(idsFor(index, GridBase{}, {.endMs = edge}), wallClockOracle(index, std::nullopt, edge))
            << zone << " until " << edge;
      }
    }
  }
}

}  // namespace
}  // namespace ombrel
