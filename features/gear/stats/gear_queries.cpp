/*
 * Reads the gear counts out of the index's files table and keeps the last result. loadGear moves
 * the work onto the database through one call, where loadGearIn first takes a cheap signature of
 * the counted files. If it matches the cached one, the stored stats are returned; otherwise the
 * rows reader groups the files and GearStats::from turns the groups into stats. Both queries share
 * one FROM and WHERE text, so the signature covers the same set of files as the count.
 */
#include "features/gear/stats/gear_queries.h"

#include <chrono>

#include "core_base/src/decimal_text.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel::gear {
namespace {

// Every condition of the partial index files_grid is repeated: without them SQLite refuses the plan.
#define OMBREL_GEAR_COUNTED                                                                         \
  "FROM files f INDEXED BY files_grid WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND "    \
  "f.meta_json IS NOT NULL AND f.created_hlc <> '' AND f.pair_role IS NULL AND f.archived = 0 AND " \
  "f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))"

// TOTAL gives a floating-point 0.0 over no rows where SUM would give NULL, and it cannot fail with
// an integer overflow on large sums of milliseconds.
constexpr const char* kSignatureSql =
    "SELECT COUNT(*) AS n, TOTAL(f.rowid) AS r, TOTAL(f.capture_ms) AS c " OMBREL_GEAR_COUNTED;

// Lens, focal length and aperture are taken only when the JSON value has the right type; a focal
// length written as the text "35" becomes NULL. Rounding to one decimal puts 50.04 and 50 in the
// same group. GROUP BY names the first five result columns by position, so reordering them changes
// the grouping.
constexpr const char* kRowsSql =
    "SELECT "
    "COALESCE(json_extract(f.meta_json, '$.cameraMake'), '') AS make, "
    "COALESCE(json_extract(f.meta_json, '$.cameraModel'), '') AS model, "
    "CASE WHEN json_type(f.meta_json, '$.lensModel') = 'text' THEN "
    "json_extract(f.meta_json, '$.lensModel') END AS lens, "
    "CASE WHEN json_type(f.meta_json, '$.focalMm') IN ('integer', 'real') THEN "
    "ROUND(json_extract(f.meta_json, '$.focalMm'), 1) END AS mm, "
    "CASE WHEN json_type(f.meta_json, '$.fNumber') IN ('integer', 'real') THEN "
    "ROUND(json_extract(f.meta_json, '$.fNumber'), 1) END AS fn, "
    "COUNT(*) AS n, MIN(f.capture_ms) AS lo, MAX(f.capture_ms) AS hi, GROUP_CONCAT(f.id, ',') AS "
    "ids " OMBREL_GEAR_COUNTED " GROUP BY 1, 2, 3, 4, 5";

#undef OMBREL_GEAR_COUNTED

// Make and model have no type check in the SQL, so a number stored there arrives as a number and
// reads as empty text here.
std::string textOr(const sync::db::DbValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

std::optional<double> numberOr(const sync::db::DbValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
  return std::nullopt;
}

// MIN and MAX are NULL when no file in the group has a capture time; the 0 returned then is what
// the stats take as no date.
int64_t integerOr(const sync::db::DbValue& value) {
  const auto* i = std::get_if<int64_t>(&value);
  return i ? *i : 0;
}

std::string numberText(const sync::db::DbValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return generalDecimals(*d, 17);
  return "0";
}

}  // namespace

// Two files with rowids 1 and 2, captured at 100 and 300, give the three parts 2, 3 and 400.
// Adding or removing a file moves the count.
std::string gearSignature(sync::db::DbContext& context) {
  const auto rows = context.select(kSignatureSql);
  if (rows.empty()) return "0/0/0";
  const auto& row = rows.front();
  return numberText(row["n"]) + "/" + numberText(row["r"]) + "/" + numberText(row["c"]);
}

std::vector<GearRow> gearRows(sync::db::DbContext& context) {
  std::vector<GearRow> out;
  for (const auto& row : context.select(kRowsSql)) {
    GearRow gear;
    gear.make = textOr(row["make"]);
    gear.model = textOr(row["model"]);
    if (const auto* lens = std::get_if<std::string>(&row["lens"])) gear.lens = *lens;
    gear.mm = numberOr(row["mm"]);
    gear.fn = numberOr(row["fn"]);
    gear.n = integerOr(row["n"]);
    gear.lo = integerOr(row["lo"]);
    gear.hi = integerOr(row["hi"]);
    // The joined ids can be long, so they sit behind one shared pointer that the camera, lens,
    // focal length and aperture entries all point to.
    gear.ids = std::make_shared<const std::string>(textOr(row["ids"]));
    out.push_back(std::move(gear));
  }
  return out;
}

GearStats loadGearIn(GearCache& cache, sync::db::DbContext& context, const GearRowsReader& rows) {
  std::string signature = gearSignature(context);
  if (cache.stats && cache.signature == signature) return *cache.stats;
  const auto started = std::chrono::steady_clock::now();
  const auto groups = rows(context);
  GearStats stats = GearStats::from(groups);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  logMessage(LogLevel::fine, "gear",
             "counted " + std::to_string(stats.files) + " files in " + std::to_string(groups.size()) +
                 " groups, " + std::to_string(elapsed) + " ms");
  // The cache is written only once the count is done. If the reader throws, the old signature and
  // old stats stay together as a matching pair.
  cache.signature = std::move(signature);
  cache.stats = stats;
  return stats;
}

GearStats loadGear(GearCache& cache, sync::db::LibraryDb& db, const GearRowsReader& rows) {
  return db.call([&](sync::db::DbContext& context) { return loadGearIn(cache, context, rows); });
}

}  // namespace ombrel::gear
