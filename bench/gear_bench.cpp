// The Gear page's count on a 1,000,000-file index (40 camera models, 25 lenses, focal lengths and
// apertures from EXIF): loadGear's first count against the same GROUP BY run raw on a plain connection to
// the same index file (goal at most 1.15 times); a cache hit against a raw COUNT(*) through files_grid
// (goal at most 1.3 times); and the heap the grouped rows and GearStats hold against the bytes of their id
// texts (goal at most 1.1 times). The sides take turns; medians are compared.
// 1,000,000 files; another size from the first argument or OMBREL_BENCH_FILES.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "features/gear/stats/gear_queries.h"

namespace {

using namespace ombrel;

// Builds one synthetic index, then times loadGear and hand-written SQL over the same rows for five
// rounds. Library's raw connection writes the rows and later runs the peer statements, while its
// db member serves loadGear. A round starts with an empty GearCache that the first-count lambda
// fills, and the cache-hit lambda depends on that having happened. Costs collect in vectors that
// are reduced to medians after the loop, and the heap measurement follows on its own, outside the
// timed rounds.
constexpr int kRounds = 5;

// The grouped count's statement as text of the bench's own.
constexpr const char* kRawRows =
    "SELECT COALESCE(json_extract(f.meta_json, '$.cameraMake'), ''), "
    "COALESCE(json_extract(f.meta_json, '$.cameraModel'), ''), "
    "CASE WHEN json_type(f.meta_json, '$.lensModel') = 'text' THEN json_extract(f.meta_json, '$.lensModel') "
    "END, CASE WHEN json_type(f.meta_json, '$.focalMm') IN ('integer', 'real') THEN "
    "ROUND(json_extract(f.meta_json, '$.focalMm'), 1) END, "
    "CASE WHEN json_type(f.meta_json, '$.fNumber') IN ('integer', 'real') THEN "
    "ROUND(json_extract(f.meta_json, '$.fNumber'), 1) END, "
    "COUNT(*), MIN(f.capture_ms), MAX(f.capture_ms), GROUP_CONCAT(f.id, ',') "
    "FROM files f INDEXED BY files_grid WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND "
    "f.meta_json IS NOT NULL AND f.created_hlc <> '' AND f.pair_role IS NULL AND f.archived = 0 AND "
    "f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw')) GROUP BY 1, 2, 3, 4, 5";
// The WHERE clause has to stay the same as in kRawRows, so that both statements visit the same
// rows. INDEXED BY makes SQLite refuse the statement rather than pick another plan.
constexpr const char* kRawCount =
    "SELECT COUNT(*) FROM files f INDEXED BY files_grid WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL "
    "AND f.meta_json IS NOT NULL AND f.created_hlc <> '' AND f.pair_role IS NULL AND f.archived = 0 AND "
    "f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))";

struct Library : bench::RawLibrary {
  explicit Library(int files) : RawLibrary("ombrel-gear-bench", 0x4b) {
    fill(files);
    // Filling, committing and ANALYZE through raw are finished before this call.
    open();
  }
  void fill(int files) {
    // "Apple" and "apple" differ in case, so the raw GROUP BY keeps them as two makes. As 8
    // divides 40, a model number goes with a single make: rows 41 and 81 both become "apple" with
    // "Model 1".
    static const char* kMakes[] = {
        "Apple", "apple", "Canon", "SONY", "samsung", "FUJIFILM", "NIKON CORPORATION", "Google"};
    // The raw statement rounds to one decimal: 6.86 groups as 6.9, while 35.4 and 35.5 stay two
    // groups.
    static const double kFocals[] = {4.2, 6.86, 12, 13, 23, 35.4, 35.5, 50, 85, 200};
    static const double kApertures[] = {1.8, 2.8, 4, 5.6, 8};
    // One transaction around the loop; without it every insert would commit on its own.
    bench::exec(raw, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        raw,
        "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, kind) VALUES "
        "(?, 'h', ?, ?, 60, 'image')",
        -1, &insert, nullptr);
    char id[40];
    for (int i = 0; i < files; ++i) {
      // Gives 32 hex digits, which fit the buffer with their terminator; row 255 ends in "ff"
      // after thirty zeros.
      std::snprintf(id, sizeof id, "%032x", i);
      std::string meta = "{";
      // Every 25th row gets metadata without camera, lens, focal length or aperture. Its meta_json
      // is still not NULL, so the row is counted, under an empty make and model.
      if (i % 25 != 0) {
        meta += std::string("\"cameraMake\":\"") + kMakes[i % 8] + "\",\"cameraModel\":\"Model " +
                std::to_string(i % 40) + "\",";
        // A row without this key yields NULL for the lens in the raw statement, which forms groups
        // of its own.
        if (i % 3 != 0) meta += "\"lensModel\":\"Lens " + std::to_string(i % 25) + "\",";
        // Dividing before the modulus makes the values change every 7 and every 11 rows, out of
        // step with the model. Row 101 gets kFocals[4] = 23 and kApertures[4] = 8.
        meta += "\"focalMm\":" + std::to_string(kFocals[(i / 7) % 10]) +
                ",\"fNumber\":" + std::to_string(kApertures[(i / 11) % 5]) + ",";
      }
      // The members before this one end in a comma, so a closing member keeps the JSON valid
      // whether or not the block above ran.
      meta += "\"v\":1}";
      // SQLITE_TRANSIENT has SQLite copy the text, since id is overwritten and meta destroyed by
      // the next pass.
      sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, meta.c_str(), -1, SQLITE_TRANSIENT);
      // Captures lie ten minutes apart, about 19 years for 1,000,000 rows. The cast comes first
      // because 999,999 * 600,000 does not fit an int.
      sqlite3_bind_int64(insert, 3, 1'200'000'000'000 + int64_t(i) * 600'000);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::exec(raw, "COMMIT");
    bench::exec(raw, "ANALYZE");
  }
  // Every row stepped and each column read as its type, the id texts copied out as a reader keeps them.
  size_t runRaw(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
    size_t bytes = 0;
    std::vector<std::string> kept;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement);
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          // The copy must happen before the next step, which invalidates the column pointer.
          kept.emplace_back(text, size_t(sqlite3_column_bytes(statement, c)));
          bytes += kept.back().size();
        } else {
          // Adds 0 or 1, enough to make the result depend on the value: 35.4 reads as 35 and adds
          // 1, NULL reads as 0.
          bytes += size_t(sqlite3_column_int64(statement, c) & 1);
        }
      }
    }
    sqlite3_finalize(statement);
    return bytes + kept.size();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  Library library(files);
  const std::string size = bench::groupedCount(files);
  const double stolenBefore = bench::stolenSeconds();

  std::vector<bench::Cost> firstOurs, firstPeer, hitOurs, hitPeer;
  size_t sink = 0;
  int64_t counted = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Declared inside the loop so that ours() meets an empty cache in every round.
    gear::GearCache cache;
    auto ours = [&] {
      bench::CostMeter meter;
      const gear::GearStats stats = gear::loadGear(cache, *library.db);
      firstOurs.push_back(meter.stop());
      counted = stats.files;
    };
    auto peer = [&] {
      bench::CostMeter meter;
      sink += library.runRaw(kRawRows);
      firstPeer.push_back(meter.stop());
    };
    // Alternating the order keeps one side from profiting each time from pages the other has just
    // read. With five rounds ours goes first in three.
    if (round % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
    // The cache now holds this index's count.
    auto hit = [&] {
      bench::CostMeter meter;
      // The third argument replaces the row query that a miss would run. Aborting there keeps a
      // full count from being timed as a hit; the return after it only gives the lambda its return
      // type.
      const gear::GearStats stats = gear::loadGear(cache, *library.db, [](sync::db::DbContext&) {
        std::fprintf(stderr, "the cache missed\n");
        std::abort();
        return std::vector<gear::GearRow>();
      });
      hitOurs.push_back(meter.stop());
      sink += size_t(stats.files);
    };
    auto count = [&] {
      bench::CostMeter meter;
      sink += library.runRaw(kRawCount);
      hitPeer.push_back(meter.stop());
    };
    if (round % 2 == 0) {
      hit();
      count();
    } else {
      count();
      hit();
    }
  }
  // The sums are tested here so that the timed reads have a visible use.
  if (sink == 0) return 1;

  bench::RatioReport first;
  first.what = "the Gear page's first count of " + size + " files";
  first.ours = "gear::loadGear with an empty cache: the signature, the grouped rows, GearStats::from (" +
               std::to_string(counted) + " files)";
  first.peer = "the same GROUP BY as SQL of the bench's own on a plain connection, every column read";
  first.goal = bench::atMost(1.15);
  first.ways = {{"", bench::medianCost(firstOurs), bench::medianCost(firstPeer)}};
  first.stolenBefore = stolenBefore;
  bench::printRatio(first);

  bench::RatioReport hit;
  hit.what = "the Gear page's count from its cache, " + size + " files";
  hit.ours = "gear::loadGear with the cache filled: the signature query alone";
  hit.peer = "SELECT COUNT(*) through files_grid with its conditions on a plain connection";
  hit.goal = bench::atMost(1.3);
  hit.ways = {{"", bench::medianCost(hitOurs), bench::medianCost(hitPeer)}};
  hit.stolenBefore = stolenBefore;
  bench::printRatio(hit);

  // What the grouped rows and the stats made of them hold, against their id texts alone.
  const double heapBefore = bench::heapInUseMb();
  std::vector<gear::GearRow> rows =
      library.db->call([](sync::db::DbContext& context) { return gear::gearRows(context); });
  const gear::GearStats stats = gear::GearStats::from(rows);
  const double heapHeld = bench::heapInUseMb() - heapBefore;
  double idBytes = 0;
  for (const auto& row : rows)
    idBytes += double(row.ids ? row.ids->size() : 0);
  const double idMb = idBytes / 1048576.0;
  // An index without ids gives a ratio of 0 instead of a division by zero.
  const double ratio = idMb > 0 ? heapHeld / idMb : 0;
  std::printf(
      "gear memory: the %zu grouped rows and GearStats (%zu cameras, %zu lenses, %zu focal lengths, %zu "
      "apertures) hold %.1f MB of heap, their id texts %.1f MB: %.3f x (goal at most 1.1)%s\n",
      rows.size(), stats.cameras.size(), stats.lenses.size(), stats.focalLengths.size(),
      stats.apertures.size(), heapHeld, idMb, ratio, ratio <= 1.1 ? "" : " MISSED");
  std::printf("peak resident memory of the process %.1f MB\n", bench::peakMb());
  // A missed goal shows in the printed text; the exit status stays 0.
  return 0;
}
