// A snapshot chunk as a hostile bucket may hold it (already opened): its rows decode by the cell rules
// and apply in one transaction or not at all, with the placement counts they add equal to the counts
// summed from them again; never a crash. Read straight into rows, it gives what its whole document gives.
#include <cstdlib>
#include <optional>
#include <string>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/placement_counts.h"
#include "fuzz/snapshot_fuzz_rig.h"

using namespace ombrel;

namespace {

// Aborts unless each row holds exactly one cell per member of its family.
void checkWidths(const std::vector<std::vector<sync::db::DbValue>>& rows,
                 const sync::SnapshotFamily& family) {
  for (const auto& row : rows)
    if (row.size() != family.members.size()) std::abort();
}

int64_t rowsHeld(sync::db::DbContext& context) {
  auto rows = context.select(
      "SELECT (SELECT COUNT(*) FROM files) + (SELECT COUNT(*) FROM collections) + "
      "(SELECT COUNT(*) FROM file_collections) + (SELECT COUNT(*) FROM unknown_ops)");
  return std::get<int64_t>(rows.front().at(0));
}

// Every count row, as text.
std::string placementCounts(sync::db::DbContext& context) {
  std::string out;
  // Count rows that are zero throughout are left out, so a row that fell back to zero equals one
  // that was never written. The letters s, c and m keep the three sources apart, and ORDER BY
  // makes the text independent of storage order.
  for (
      const auto& row : context.select(
          "SELECT 's' || store_id || '|' || present || '|' || photos || ',' || videos || ',' || files || ',' "
          "|| bytes FROM store_counts WHERE photos <> 0 OR videos <> 0 OR files <> 0 OR bytes <> 0 UNION ALL "
          "SELECT 'c' || collection_id || '|' || store_id || '|' || present || '|' || photos || ',' || "
          "videos || ',' || files || ',' || bytes FROM collection_counts WHERE photos <> 0 OR videos <> 0 OR "
          "files <> 0 OR bytes <> 0 UNION ALL SELECT 'm' || file_id FROM shared_members ORDER BY 1"))
    out += std::get<std::string>(row.at(0)) + "\n";
  return out;
}

// Thrown to leave a transaction whose apply succeeded, so that it is rolled back like a failed
// one.
struct HalfWay {};

// The scan's rows against the document's; any difference is a fault.
void checkScanned(const sync::SnapshotChunkRows& scanned, const Json& map, const sync::SnapshotRows& rows) {
  auto v = map.find("v");
  // A missing version, or one that intOrNull gives no value for, counts as -1: `{}` must scan as
  // -1 and `{"v":3}` as 3.
  if (scanned.version != (v == map.end() ? -1 : sync::db::intOrNull(*v).value_or(-1))) std::abort();
  const sync::SnapshotRows& other = scanned.rows;
  if (other.elementCount != rows.elementCount || other.files != rows.files ||
      other.collections != rows.collections || other.memberships != rows.memberships ||
      other.librarySettings != rows.librarySettings || other.persons != rows.persons ||
      other.faceAssignments != rows.faceAssignments || other.unknownOps.size() != rows.unknownOps.size())
    std::abort();
  // Unknown ops are compared as compact JSON text; the size comparison above must come first,
  // since it keeps the index within both lists.
  for (size_t i = 0; i < rows.unknownOps.size(); ++i)
    if (compactJson(other.unknownOps[i]) != compactJson(rows.unknownOps[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json map;
  std::optional<std::string> error;
  try {
    map = sync::parseSnapshotJson(ByteView(data, size));
  } catch (const storage::FormatError& failure) {
    error = failure.what();
  }
  std::optional<sync::SnapshotChunkRows> scanned;
  try {
    scanned = sync::readSnapshotChunkRows(ByteView(data, size));
  } catch (const storage::FormatError& failure) {
    // The scan must fail with the same message as the document reader. If that reader succeeded,
    // `error` is empty and differs from any message, so a failure of the scan alone aborts as
    // well.
    if (failure.what() != error) std::abort();
  }
  if (error) {
    // The opposite mismatch: the scan accepted bytes that the document reader refused.
    if (scanned) std::abort();
    return 0;
  }
  if (!scanned) std::abort();
  sync::SnapshotRows rows = sync::decodeSnapshotRows(map);
  checkScanned(*scanned, map, rows);
  checkWidths(rows.files, sync::filesFamily());
  checkWidths(rows.collections, sync::collectionsFamily());
  checkWidths(rows.memberships, sync::membershipsFamily());
  checkWidths(rows.librarySettings, sync::librarySettingsFamily());
  checkWidths(rows.persons, sync::personsFamily());
  checkWidths(rows.faceAssignments, sync::faceAssignmentsFamily());
  // Decoding may yield fewer rows than elementCount, but never more: with 5 elements, 3 rows pass
  // and 6 abort.
  int64_t objects = static_cast<int64_t>(
      rows.files.size() + rows.collections.size() + rows.memberships.size() + rows.unknownOps.size() +
      rows.librarySettings.size() + rows.persons.size() + rows.faceAssignments.size());
  if (objects > rows.elementCount) std::abort();

  if (rows.elementCount == 0) return 0;
  fuzz::snapshotFuzzRig().withReader([&](sync::db::LibraryDb& db, sync::SnapshotReader& reader) {
    db.call([&](sync::db::DbContext& context) {
      // A chunk that fails part-way leaves nothing behind.
      try {
        // Nothing in this transaction is meant to last: it ends either in a DbError from the apply
        // or in the HalfWay thrown after the checks.
        context.transaction([&] {
          reader.applySnapshotRows(context, rows, true, std::string("w"));
          // Triggers must be enabled again once the rows are applied, whatever the apply did with
          // them in between.
          if (!context.connection().triggersEnabled()) std::abort();
          // The counts are taken before the rebuild, which replaces them with sums over the rows;
          // read afterwards, they would only be compared with themselves.
          const std::string kept = placementCounts(context);
          sync::db::rebuildPlacementCounts(context);
          if (placementCounts(context) != kept) std::abort();
          throw HalfWay{};
        });
      } catch (const HalfWay&) {
      } catch (const sync::db::DbError&) {
      }
      // Reached after a failed apply and a completed one alike. Zero rows proves the rollback and
      // leaves these tables empty for the next input.
      if (rowsHeld(context) != 0) std::abort();
    });
  });
  return 0;
}
