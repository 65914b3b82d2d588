// Grid filters on a 1,000,000-file library (6 cameras and one of 50 photos, 3 devices, 2 stores, chat
// imports): the facets of the whole library, a filtered timeline (its first page, its whole list, one day,
// the camera of 50 photos) and one day's capture-range condition. Each is measured against the same
// statement stepped on a plain SQLite connection to the same index; CPU is the whole process's.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/file_queries.h"
#include "features/search/facets/grid_facets.h"
#include "features/search/filters/capture_range.h"
#include "features/search/filters/grid_base.h"
#include "features/search/filters/search_filters.h"

namespace {

using namespace ombrel;
using sync::db::DbContext;
using sync::db::DbValue;

// The code fills a fresh index with a fixed, repeatable library through a plain connection, then
// times the product's query paths against raw stepping of SQL over the same data. The main
// function opens the plain connection first, fills through it, and only then opens the library's
// own database object on the same path. Each statement comes with a vector of bound values that
// grows in step with its text, so the two must be built together and passed on together. The last
// block runs both sides on the plain connection and switches the process time zone, so its
// statements are built again for each zone.
constexpr int kFiles = 1'000'000;
constexpr int kRuns = 5;
// Captures run from May 2014 to November 2023, one distinct instant for each file, so the order by
// capture time has no ties here.
constexpr int64_t kFirstMs = 1'400'000'000'000;
constexpr int64_t kStepMs = 300'000;  // five minutes apart: about 9.5 years
constexpr size_t kFirstPageRows = 160;

void fill(sqlite3* db) {
  static const char* kCameras[][2] = {{"Apple", "iPhone 15"},    {"Apple", "iPhone 12"},
                                      {"Canon", "Canon EOS R5"}, {"Sony", "ILCE-7M4"},
                                      {"Google", "Pixel 8"},     {"FUJIFILM", "X-T5"}};
  // One transaction holds the whole fill; without it SQLite would commit, and sync, after every
  // insert.
  bench::exec(db, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, width, height, kind, "
      "duration_ms, favorite, file_name, lat, lon) VALUES (?, ?, ?, ?, ?, 4000, 3000, ?, ?, ?, ?, ?, ?)",
      -1, &file, nullptr);
  sqlite3_stmt* store = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO file_stores (file_id, store_id, present) VALUES (?, ?, ?)", -1, &store,
                     nullptr);
  char id[40];
  for (int i = 0; i < kFiles; ++i) {
    // The zero-padded number gives each id 36 characters, which fits the buffer with its
    // terminator, and makes the text order of ids follow i.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    const bool video = i % 10 == 0;
    const bool chat = i % 20 == 7;
    std::string meta;
    // The rare camera is tested first. Its rows (3, 20003, up to 980003) are never chat imports,
    // since i % 20 is 3 for them, nor videos, since i % 10 is 3.
    if (i % 20000 == 3) {
      meta = R"({"cameraMake":"Leica","cameraModel":"M11"})";  // 50 photos
    } else if (!chat) {
      // Runs of seven neighbours share a camera: file 8 gives 8 / 7 = 1, the iPhone 12, with
      // rating 8 % 6 = 2.
      const auto& camera = kCameras[(i / 7) % 6];
      meta = std::string(R"({"cameraMake":")") + camera[0] + R"(","cameraModel":")" + camera[1] +
             R"(","rating":)" + std::to_string(i % 6) + "}";
    } else {
      // File 7 becomes a WhatsApp import and file 27 a Telegram one, 25,000 of each. These rows
      // carry neither camera nor rating.
      meta = std::string(R"({"ext":{"chat":{"app":")") + (i % 40 == 7 ? "WhatsApp" : "Telegram") + R"("}}})";
    }
    const std::string hlc = "00000001700000-0000-" + std::string(i % 3 == 0   ? "deviceA"
                                                                 : i % 3 == 1 ? "deviceB"
                                                                              : "deviceC");
    const std::string name =
        (i % 50 == 1 ? "Screenshot " : "IMG_") + std::to_string(i) + (video ? ".MOV" : ".JPG");
    // The id buffer is overwritten on the next turn, so SQLite is told to take its own copy; the
    // literals bound further down live for the whole program and need none.
    sqlite3_bind_text(file, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 2, hlc.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 3, meta.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(file, 4, kFirstMs + int64_t{i} * kStepMs);
    // A quarter of the rows have no offset, a quarter +60 minutes and half -300. The null has to
    // be bound explicitly, because sqlite3_reset keeps earlier bindings and the row would
    // otherwise inherit the previous file's offset. The same holds for the duration and the
    // coordinates below.
    if (i % 4 == 0)
      sqlite3_bind_null(file, 5);
    else
      sqlite3_bind_int64(file, 5, (i % 4 == 1) ? 60 : -300);
    sqlite3_bind_text(file, 6, video ? "video" : "image", -1, SQLITE_STATIC);
    if (video)
      sqlite3_bind_int64(file, 7, 12000);
    else
      sqlite3_bind_null(file, 7);
    // Favorites are the multiples of 17 and videos the multiples of 10, so both meet at multiples
    // of 170: 5,883 files of the million.
    sqlite3_bind_int64(file, 8, i % 17 == 0);
    sqlite3_bind_text(file, 9, name.c_str(), -1, SQLITE_TRANSIENT);
    if (i % 3 == 0) {
      sqlite3_bind_double(file, 10, 48.1);
      sqlite3_bind_double(file, 11, 11.5);
    } else {
      sqlite3_bind_null(file, 10);
      sqlite3_bind_null(file, 11);
    }
    // A failed insert ends the run, since a library with missing rows would give timings and row
    // counts that mean something else.
    if (sqlite3_step(file) != SQLITE_DONE) std::abort();
    sqlite3_reset(file);
    // The second store keeps a third; the home store misses a few.
    if (i % 3 == 1 || i % 101 == 0) {
      sqlite3_bind_text(store, 1, id, -1, SQLITE_TRANSIENT);
      // A file gets at most one row here, and the multiple of 101 wins: file 202 also has i % 3 ==
      // 1, but is written only as absent from the home store. File 1 is written as present in the
      // second.
      sqlite3_bind_text(store, 2, i % 101 == 0 ? "home" : "second", -1, SQLITE_STATIC);
      sqlite3_bind_int64(store, 3, i % 101 == 0 ? 0 : 1);
      if (sqlite3_step(store) != SQLITE_DONE) std::abort();
      sqlite3_reset(store);
    }
  }
  sqlite3_finalize(file);
  sqlite3_finalize(store);
  bench::exec(db, "COMMIT");
  // The statistics let the query planner choose by the real distribution of values. They are
  // gathered after the commit and before main opens the library's own connection.
  bench::exec(db, "ANALYZE");
}

// Runs the work kRuns times and returns the cost of the run with the lowest wall time. Results
// that the callable stores outside itself are those of the last run, not of the fastest.
template <class F>
bench::Cost bestOf(F&& run) {
  // The start value is far above a real run's time, so the first run replaces it.
  bench::Cost best{1e9, 1e9};
  for (int i = 0; i < kRuns; ++i) {
    bench::CostMeter meter;
    run();
    const auto cost = meter.stop();
    // Wall and CPU stay a pair from one run: after 2.0 s wall with 1.8 s CPU, a run of 1.9 s with
    // 2.1 s CPU is kept whole, though its CPU is higher.
    if (cost.wall < best.wall) best = cost;
  }
  return best;
}

std::string gridSql(const GridBase& base, const SearchFilters& filters, std::vector<DbValue>& values) {
  // The placeholders are positional, so the base's values must enter the vector before those of
  // the filters, just as its condition stands before theirs in the text.
  auto [from, where] = base.fromWhere(values);
  std::string sql =
      "SELECT f.id, f.capture_ms, f.tz_offset_min, f.width, f.height, f.kind, f.duration_ms, "
      "f.favorite, f.trashed_ms FROM " +
      from + " WHERE " + where;
  filters.appendWhere(sql, values);
  // The id breaks ties between equal capture times, so the order is fully determined and a LIMIT
  // can be appended after it.
  return sql + " ORDER BY f.capture_ms DESC, f.id ASC";
}

// A filtered grid as the repository reads it (packed on the database thread, decoded) against the same
// statement stepped raw.
void filteredGrid(sync::db::LibraryDb& index, sqlite3* raw, const std::string& what, const GridBase& base,
                  const SearchFilters& filters, double goal) {
  std::vector<DbValue> values;
  const std::string sql = gridSql(base, filters, values);
  size_t ours = 0;
  size_t peer = 0;
  const auto oursCost = bestOf([&] {
    // Reading and decoding both run inside the call, and only the row count comes back, so the
    // time covers the decoded rows but not handing them to another thread.
    ours = index.call([&](DbContext& context) {
      return sync::db::decodeGridRows(sync::db::selectPackedGrid(context, sql, values)).size();
    });
  });
  const auto peerCost = bestOf([&] { peer = bench::stepRaw(raw, sql, values); });
  // The limit is written into the text as a number, so the same bound values serve both the page
  // and the whole list. This cost goes into a note and not into the ratio.
  const auto pageCost = bestOf([&] {
    (void)index.call([&](DbContext& context) {
      return sync::db::decodeGridRows(sync::db::selectPackedGrid(
                                          context, sql + " LIMIT " + std::to_string(kFirstPageRows), values))
          .size();
    });
  });
  bench::RatioReport report;
  report.what = what + " (" + std::to_string(ours) + " rows, best of " + std::to_string(kRuns) + ")";
  report.ours =
      "the grid base and SearchFilters::appendWhere statement, packed and decoded as the grid repository "
      "reads it";
  report.peer = "the same statement stepped on a plain connection (" + std::to_string(peer) + " rows)";
  report.goal = bench::atMost(goal);
  report.ways = {{"", oursCost, peerCost}};
  char line[160];
  std::snprintf(line, sizeof line, "its first page (%zu newest rows): %.1f ms wall, %.4f CPU-s",
                kFirstPageRows, pageCost.wall * 1000, pageCost.cpu);
  report.notes.push_back(line);
  bench::printRatio(report);
}

// One day by each capture's own wall-clock time, read as one range of an index on it: the key is the
// capture plus its offset where it has one, else the instant. Rows with an offset take this device's wall
// times of the bounds, rows without one the bounds themselves; where the device is not on UTC at a bound,
// the rows between the bound and its wall time are of one kind only, and each instant stays within the
// margin. It picks the rows captureRangeWhere picks; the bench builds the index on its own copy.
constexpr const char* kWallIndex =
    "CREATE INDEX files_wall ON files (capture_ms + ifnull(tz_offset_min * 60000, 0), capture_ms, "
    "tz_offset_min, kind, id) WHERE deleted_hlc IS NULL AND trashed_ms IS NULL AND meta_json IS NOT NULL AND "
    "created_hlc <> '' AND pair_role IS NULL AND archived = 0 AND hidden = 0";

// Builds the condition for the half-open day from startMs to endMs and appends its values in
// placeholder order. It first takes one range wide enough for rows with and without an offset,
// then cuts off at each end the rows of the kind that does not belong there.
std::string wallDayWhere(int64_t startMs, int64_t endMs, std::vector<DbValue>& values) {
  // This must stay the same expression as the first column of kWallIndex, apart from the table
  // alias; otherwise SQLite cannot use that column to bound the range.
  const std::string key = "f.capture_ms + ifnull(f.tz_offset_min * 60000, 0)";
  // The wall times follow the process's time zone at the moment of the call, so a condition built
  // under one zone must not be reused under another.
  const int64_t wallStart = toLocalWallMs(startMs);
  const int64_t wallEnd = toLocalWallMs(endMs);
  std::string sql = key + " >= ? AND " + key + " < ? AND f.capture_ms >= ? AND f.capture_ms < ?";
  // The smaller start and the larger end cover both kinds of row. On a device an hour east, keys
  // run from startMs to endMs plus 3,600,000; the last two values bound the instant itself.
  values.insert(values.end(), {DbValue(std::min(startMs, wallStart)), DbValue(std::max(endMs, wallEnd)),
                               DbValue(startMs - kCaptureMarginMs), DbValue(endMs + kCaptureMarginMs)});
  // An hour east, keys in the first hour from startMs count only for rows without an offset, as
  // the others begin at wallStart. West of UTC the roles swap. On UTC the two bounds are equal and
  // no test is added.
  if (wallStart != startMs) {
    sql += " AND (" + key + " >= ? OR f.tz_offset_min IS " + (wallStart > startMs ? "NULL)" : "NOT NULL)");
    values.emplace_back(std::max(startMs, wallStart));
  }
  // The end mirrors the start: an hour east, keys from endMs to wallEnd count only for rows with
  // an offset, because rows without one stop at endMs.
  if (wallEnd != endMs) {
    sql += " AND (" + key + " < ? OR f.tz_offset_min IS " + (wallEnd > endMs ? "NOT NULL)" : "NULL)");
    values.emplace_back(std::min(endMs, wallEnd));
  }
  return sql;
}

}  // namespace

int main() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ombrel-filters-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "ombrel.enc.sqlite").string();
  // Both connections open the same file, so both must be given this same key.
  const auto key = sync::db::IndexKey::fromBytes(Bytes(32, 0x5a));
  sqlite3* raw = bench::openRawIndex(path, key);
  fill(raw);
  sync::db::LibraryDb index(path, sync::db::indexOpenHook(key));
  // Read after the fill, so that processor time stolen while the library was being built does not
  // count against the measurements.
  const double stolenBefore = bench::stolenSeconds();

  {
    std::optional<GridFacets> facets;
    const auto oursCost = bestOf([&] { facets = gridFacets(index, GridBase{}, std::string("home")); });
    // The facets statement itself, as gridFacets builds it, stepped raw.
    std::vector<DbValue> values;
    // The peer must get the same base and store as the call above, or the two sides would group
    // different rows.
    const std::string sql = gridFacetsSql(GridBase{}, std::string("home"), values);
    size_t peer = 0;
    const auto peerCost = bestOf([&] { peer = bench::stepRaw(raw, sql, values); });
    bench::RatioReport report;
    report.what = "facets of the whole library (" + std::to_string(facets->total) + " items, " +
                  std::to_string(peer) + " groups, best of " + std::to_string(kRuns) + ")";
    report.ours = "gridFacets: the grouped statement and its fold";
    report.peer = "the same statement stepped on a plain connection";
    report.goal = bench::atMost(1.1);
    report.ways = {{"", oursCost, peerCost}};
    report.stolenBefore = stolenBefore;
    report.notes.push_back("the bar waits this long for its chips: " + std::to_string(oursCost.wall) + " s");
    bench::printRatio(report);
  }

  filteredGrid(index, raw, "filtered timeline, Videos and Favorites", GridBase{},
               SearchFilters{.kind = SearchKind::video, .favoritesOnly = true}, 1.15);
  // The day starts at file 500,000, instant 1,550,000,000,000, and spans 288 capture instants.
  // Lying in mid-library, it has files on both sides for offsets to move in or out.
  const int64_t dayStart = kFirstMs + int64_t{kFiles / 2} * kStepMs;
  filteredGrid(index, raw, "filtered timeline, Videos and Favorites of one day", GridBase{},
               SearchFilters{.startMs = dayStart,
                             .endMs = dayStart + 86'400'000,
                             .kind = SearchKind::video,
                             .favoritesOnly = true},
               1.15);
  filteredGrid(index, raw, "filtered timeline, the camera of 50 photos (a full index scan)", GridBase{},
               SearchFilters{.camera = CameraOption{"Leica", "M11"}}, 1.15);

  {
    std::vector<DbValue> rangeValues;
    const std::string ranged = "SELECT f.id FROM files f INDEXED BY files_filters WHERE " +
                               std::string(kGridBaseCondition) + " AND " +
                               captureRangeWhere(dayStart, dayStart + 86'400'000, rangeValues);
    // Two values suffice for the whole statement, so the grid's base condition must bring no
    // placeholders of its own; the same holds for the ranged statement above.
    const std::vector<DbValue> bareValues = {DbValue(dayStart), DbValue(dayStart + 86'400'000)};
    const std::string bare = "SELECT f.id FROM files f INDEXED BY files_filters WHERE " +
                             std::string(kGridBaseCondition) + " AND f.capture_ms >= ? AND f.capture_ms < ?";
    size_t rangedRows = 0;
    size_t bareRows = 0;
    // One day is read too quickly to time well, so each measured run repeats it 200 times. Both
    // sides step on the plain connection, which leaves the condition as the only difference.
    const auto oursCost = bestOf([&] {
      for (int i = 0; i < 200; ++i)
        rangedRows = bench::stepRaw(raw, ranged, rangeValues);
    });
    const auto peerCost = bestOf([&] {
      for (int i = 0; i < 200; ++i)
        bareRows = bench::stepRaw(raw, bare, bareValues);
    });
    // The instants a wall-clock test of this library must look at: the day moved by its highest and lowest
    // offsets, as captureRangeWhere bounds its index range. Reading them through the bare range, with no
    // test of each row's offset, shows how much of the ratio the rows alone take.
    auto offsetEnd = [&](const char* end) -> std::optional<int64_t> {
      // The argument is the name of an SQL aggregate, min or max, placed straight into the text.
      // For this library they give -300 and 60 minutes, returned as -18,000,000 and 3,600,000 ms.
      sqlite3_stmt* statement = nullptr;
      const std::string sql =
          std::string("SELECT ") + end + "(tz_offset_min) FROM files WHERE tz_offset_min IS NOT NULL";
      if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
      std::optional<int64_t> ms;
      // An aggregate without GROUP BY returns a row even when nothing matches, with NULL in it, so
      // the column type has to be checked to tell no offsets from an offset of zero.
      if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
        ms = sqlite3_column_int64(statement, 0) * 60'000;
      sqlite3_finalize(statement);
      return ms;
    };
    // Without offsets the wall bound less the zone difference is the bound itself.
    auto reach = [&](int64_t bound, const char* end) {
      // A row passes a wall bound when its instant plus its offset does, so the instant is the
      // wall time less the offset. The highest offset therefore gives the earliest start and the
      // lowest the latest end. On UTC this day grows by one hour before and five after: 30 hours,
      // 360 instants instead of 288, unless the margin cuts it.
      const int64_t wall = toLocalWallMs(bound);
      return wall - offsetEnd(end).value_or(wall - bound);
    };
    const int64_t dayEnd = dayStart + 86'400'000;
    // The inner min and max keep the plain day inside the range for rows without an offset; the
    // outer ones hold it within the capture margin.
    const std::vector<DbValue> reachValues = {
        DbValue(std::max(dayStart - kCaptureMarginMs, std::min(dayStart, reach(dayStart, "max")))),
        DbValue(std::min(dayEnd + kCaptureMarginMs, std::max(dayEnd, reach(dayEnd, "min"))))};
    size_t reachRows = 0;
    const auto reachCost = bestOf([&] {
      for (int i = 0; i < 200; ++i)
        reachRows = bench::stepRaw(raw, bare, reachValues);
    });
    bench::RatioReport report;
    report.what = "one day through captureRangeWhere, 200 times (" + std::to_string(rangedRows) + " rows)";
    report.ours =
        "captureRangeWhere: a capture_ms range moved by the library's lowest and highest offsets, then each "
        "row's wall-clock test";
    report.peer = "a bare capture_ms range on the same index (" + std::to_string(bareRows) + " rows)";
    report.goal = bench::atMost(1.3);
    report.ways = {{"", oursCost, peerCost}};
    char line[320];
    std::snprintf(
        line, sizeof line,
        "the instants its offsets reach, read by the bare range alone (%zu rows, no wall-clock test): "
        "%.4f s wall, %.4f CPU-s; %.2f x the peer by wall, %.2f by CPU",
        reachRows, reachCost.wall, reachCost.cpu, peerCost.wall > 0 ? reachCost.wall / peerCost.wall : 0,
        peerCost.cpu > 0 ? reachCost.cpu / peerCost.cpu : 0);
    report.notes.push_back(line);

    // The same day as one range of a wall-clock index, on a device on UTC and on one an hour east of it, and
    // a day's grid (its columns, newest first) both ways: the grids read captureRangeWhere on files_filters,
    // whose order they keep.
    bench::exec(raw, kWallIndex);
    const char* zoneBefore = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards the
    // pointer is only tested for null.
    const std::string keptZone = zoneBefore ? zoneBefore : "";
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
      ::setenv("TZ", zone, 1);
      ::tzset();
      // Both conditions are built after the zone is set, since their bounds depend on it. The day
      // lies in February, so Berlin is one hour ahead at both ends, and wallDayWhere adds both of
      // its extra tests.
      std::vector<DbValue> wallValues;
      const std::string wall = "SELECT f.id FROM files f INDEXED BY files_wall WHERE " +
                               std::string(kGridBaseCondition) + " AND " +
                               wallDayWhere(dayStart, dayEnd, wallValues);
      std::vector<DbValue> zoneValues;
      const std::string zoned = "SELECT f.id FROM files f INDEXED BY files_filters WHERE " +
                                std::string(kGridBaseCondition) + " AND " +
                                captureRangeWhere(dayStart, dayEnd, zoneValues);
      size_t wallRows = 0;
      size_t zonedRows = 0;
      const auto wallCost = bestOf([&] {
        for (int i = 0; i < 200; ++i)
          wallRows = bench::stepRaw(raw, wall, wallValues);
      });
      const auto zonedCost = bestOf([&] {
        for (int i = 0; i < 200; ++i)
          zonedRows = bench::stepRaw(raw, zoned, zoneValues);
      });
      // The bare range does not depend on the zone, but it is timed again in each turn so that the
      // ratios compare runs made close together.
      const auto zonePeer = bestOf([&] {
        for (int i = 0; i < 200; ++i)
          (void)bench::stepRaw(raw, bare, bareValues);
      });
      std::snprintf(line, sizeof line,
                    "TZ=\"%s\": the day as one range of a wall-clock index (%zu rows): %.4f s wall, %.4f "
                    "CPU-s, %.2f x by wall, %.2f by CPU; captureRangeWhere (%zu rows) %.2f x, %.2f",
                    zone, wallRows, wallCost.wall, wallCost.cpu, wallCost.wall / zonePeer.wall,
                    wallCost.cpu / zonePeer.cpu, zonedRows, zonedCost.wall / zonePeer.wall,
                    zonedCost.cpu / zonePeer.cpu);
      report.notes.push_back(line);
      // This text ends where an index name must follow. Each grid statement joins it to the tail
      // of an id statement, cut from its index name onward, so only the selected columns change.
      // Neither they nor the ordering add a placeholder, and the bound values still fit.
      const std::string columns =
          "SELECT f.id, f.capture_ms, f.tz_offset_min, f.width, f.height, f.kind, f.duration_ms, f.favorite, "
          "f.trashed_ms FROM files f INDEXED BY ";
      const std::string newest = " ORDER BY f.capture_ms DESC, f.id ASC";
      // The wall-clock index is ordered by shifted time, not by capture_ms, so this side includes
      // sorting the day's rows.
      const auto wallGrid = bestOf([&] {
        for (int i = 0; i < 20; ++i)
          (void)bench::stepRaw(raw, columns + wall.substr(wall.find("files_wall")) + newest, wallValues);
      });
      const auto zonedGrid = bestOf([&] {
        for (int i = 0; i < 20; ++i)
          (void)bench::stepRaw(raw, columns + zoned.substr(zoned.find("files_filters")) + newest, zoneValues);
      });
      std::snprintf(
          line, sizeof line,
          "TZ=\"%s\": the day's grid, 20 times: through the wall-clock index %.4f s wall, %.4f CPU-s; "
          "captureRangeWhere on files_filters %.4f s wall, %.4f CPU-s",
          zone, wallGrid.wall, wallGrid.cpu, zonedGrid.wall, zonedGrid.cpu);
      report.notes.push_back(line);
    }
    // A TZ that was set but empty is restored as empty, and one that was not set is removed again,
    // as the two can mean different zones.
    if (zoneBefore)
      ::setenv("TZ", keptZone.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    // Printed only here, because the loop over the zones was still adding notes to the report.
    bench::printRatio(report);
  }
  sqlite3_close(raw);
  // With an error code given, a failed removal does not throw, and a leftover directory does not
  // change the exit status.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
