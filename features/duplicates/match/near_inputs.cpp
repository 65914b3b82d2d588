/*
 * Turns index rows into the values that grouping works on. loadNearInputsIn joins files to their
 * stored prints and copies each usable row into a NearInput, while dismissedPairKeysIn folds the
 * dismissal rows into a set that nearGroupsOf looks up. Both run inside a given database context;
 * the forms taking a LibraryDb wrap them in db.call.
 */
#include "features/duplicates/match/near_inputs.h"

#include <string_view>

namespace ombrel::duplicates {

// The OR is bracketed and the rest are ANDs, so this text can follow an AND in a larger WHERE
// clause without brackets of its own.
const char* const kPrintableFilesWhere =
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' "
    "AND (f.pair_role IS NULL OR f.pair_role = '') AND f.archived = 0 AND f.hidden = 0 "
    "AND f.kind IN ('image', 'raw')";

// Keep in step with the join in loadNearInputsIn. near_dismissals is not listed, so watching these
// tables does not report a new dismissal.
std::vector<std::string> nearInputTables() {
  return {"files", "near_hashes"};
}

namespace {

// Keeps null apart from 0: hasWeakDate calls a missing capture time weak, but not a time of 0.
std::optional<int64_t> optionalInt(const sync::db::RowView& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return row.integer(column);
}

std::optional<std::string> optionalText(const sync::db::RowView& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return std::string(row.text(column));
}

}  // namespace

std::vector<NearInput> loadNearInputsIn(sync::db::DbContext& context) {
  const std::string sql =
      "SELECT f.id, h.dhash, h.gray, f.width, f.height, f.size_bytes, f.capture_ms, f.tz_offset_min, "
      "f.capture_source, f.file_name, f.kind, f.pair_id IS NOT NULL "
      "FROM files f JOIN near_hashes h ON h.file_id = f.id AND h.version = ? "
      "WHERE length(h.gray) = 256 AND " +
      std::string(kPrintableFilesWhere);
  std::vector<NearInput> inputs;
  context.eachRow(sql, {sync::db::DbValue(int64_t{kNearPrintVersion})}, [&](const sync::db::RowView& row) {
    // A grid stored as text, or of another length, is no print whatever the statement let through.
    ByteView gray = row.blob(2);
    if (gray.size() != 256) return;
    NearInput input;
    input.id = std::string(row.text(0));
    input.dhash = row.integer(1);
    input.gray.assign(gray.begin(), gray.end());
    input.width = row.integer(3);
    input.height = row.integer(4);
    input.sizeBytes = row.integer(5);
    input.captureMs = optionalInt(row, 6);
    input.tzOffsetMin = optionalInt(row, 7);
    input.captureSource = optionalText(row, 8);
    input.fileName = optionalText(row, 9);
    input.kind = optionalText(row, 10);
    input.paired = row.integer(11) != 0;
    inputs.push_back(std::move(input));
  });
  return inputs;
}

std::vector<NearInput> loadNearInputs(sync::db::LibraryDb& db) {
  return db.call([](sync::db::DbContext& context) { return loadNearInputsIn(context); });
}

PairKeys dismissedPairKeysIn(sync::db::DbContext& context) {
  PairKeys keys;
  // pairKey orders the two ids, so a row stored as (b, a) yields the same key as (a, b).
  context.eachRow("SELECT file_a, file_b FROM near_dismissals", {},
                  [&](const sync::db::RowView& row) { keys.insert(pairKey(row.text(0), row.text(1))); });
  return keys;
}

PairKeys dismissedPairKeys(sync::db::LibraryDb& db) {
  return db.call([](sync::db::DbContext& context) { return dismissedPairKeysIn(context); });
}

}  // namespace ombrel::duplicates
