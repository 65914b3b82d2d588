/*
 * Finds which of the given files have no known copy outside the library, and words the warnings
 * shown for them. The ids travel as one JSON list into a single SQL statement, which the set
 * lookup and the count both run inside one call on the index. The count also brings the trash
 * period from the library settings. The warnings are built from plain numbers and touch no
 * database, so a caller can fetch the counts first and word them later.
 */
#include "features/trash/only/only_in_library.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "core/ui/count_format.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/op.h"

namespace ombrel::trash {

namespace db = sync::db;

namespace {

// The end of a key prefix's range: its last character raised by one.
std::string raised(std::string prefix) {
  // "freedFile:" becomes "freedFile;", so key >= the first and key < the second holds just for the
  // keys that start with the prefix. The prefix must not be empty.
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

// A file passes when a freed record names it and no source, collection or metadata points to
// another copy. json_valid comes first in nested CASEs because SQLite's JSON functions raise an
// error on malformed text; a record that fails gives NULL, which matches no id. A source row
// counts as a copy only with the file's present content hash and no freed record under its own id.
// Empty or absent device names do not exclude a file.
constexpr const char* kOnlyInLibrarySql = R"(SELECT f.id AS id FROM files f
WHERE f.id IN (SELECT value FROM json_each(?))
  AND f.id IN (
    SELECT CASE WHEN json_valid(k.value) THEN
             CASE WHEN json_type(k.value) = 'object' AND json_type(k.value, '$.moving') IS NULL
                  THEN json_extract(k.value, '$.file') END END
    FROM kv k
    WHERE (k.key >= ? AND k.key < ?) OR (k.key >= ? AND k.key < ?))
  AND NOT EXISTS (
    SELECT 1 FROM source_items s
    WHERE s.file_id = f.id AND s.content_hash = f.content_hash
      AND s.source_kind IN (?, ?, ?, ?)
      AND NOT EXISTS (SELECT 1 FROM kv k2 WHERE k2.key IN (? || s.source_id, ? || s.source_id)))
  AND NOT EXISTS (
    SELECT 1 FROM file_collections fc JOIN collections c ON c.id = fc.collection_id
    WHERE fc.file_id = f.id AND COALESCE(c.source_device_id, '') != '' AND c.source_device_id != ?)
  AND (CASE WHEN json_valid(f.meta_json) THEN
         CASE WHEN json_type(f.meta_json) = 'object'
              THEN COALESCE(json_extract(f.meta_json, '$.sourceDeviceId'), '') ELSE '' END
       ELSE '' END) IN ('', ?))";

// The ids once each, in order, as the JSON list the statement reads.
std::string idList(const std::vector<std::string>& ids) {
  // The views point into `ids`, so sorting and dropping duplicates copies no strings.
  std::vector<std::string_view> unique(ids.begin(), ids.end());
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  Json list = Json::array();
  for (const auto& id : unique)
    list.push_back(id);
  return compactJson(list);
}

// Hands each file id the statement finds to `each`, read in place.
void eachOnlyInLibrary(db::DbContext& context, const std::string& list, const std::string& deviceId,
                       const std::function<void(std::string_view)>& each) {
  const std::string freedFile = "freedFile:", freedAsset = "freedAsset:";
  // The values are bound by position and must keep the order of the statement's question marks:
  // the list, two key ranges, four source kinds, the two prefixes again for the source's own
  // record, and the device id twice.
  context.eachRow(
      kOnlyInLibrarySql,
      {db::DbValue(list), db::DbValue(freedFile), db::DbValue(raised(freedFile)), db::DbValue(freedAsset),
       db::DbValue(raised(freedAsset)), db::DbValue("macos_file"), db::DbValue("folder_file"),
       db::DbValue("apple_photo"), db::DbValue("android_asset"), db::DbValue(freedFile),
       db::DbValue(freedAsset), db::DbValue(deviceId), db::DbValue(deviceId)},
      [&](const db::RowView& row) { each(row.text(0)); });
}

constexpr const char* kRetentionKey = "trash.retentionDays";

}  // namespace

std::set<std::string> onlyInLibraryIds(db::LibraryDb& index, const std::vector<std::string>& ids,
                                       const std::string& deviceId) {
  const auto list = idList(ids);
  return index.call([&](db::DbContext& context) {
    // The hint affects speed only: the set is the same whatever order the rows come in.
    std::set<std::string> found;
    // The rows follow the sorted list: each goes in at the end.
    eachOnlyInLibrary(context, list, deviceId,
                      [&](std::string_view id) { found.emplace_hint(found.end(), id); });
    return found;
  });
}

OnlyInLibraryCount countOnlyInLibrary(db::LibraryDb& index, const std::vector<std::string>& ids,
                                      const std::string& deviceId) {
  if (ids.empty()) return {};
  const auto list = idList(ids);
  // One trip to the database thread; the trash period is read only when some file is only here.
  return index.call([&](db::DbContext& context) -> OnlyInLibraryCount {
    int64_t found = 0;
    // Duplicates are gone from the list, so {"freed", "asset", "freed"} counts 2.
    eachOnlyInLibrary(context, list, deviceId, [&](std::string_view) { ++found; });
    if (found == 0) return {};
    return {found, sync::parseTrashRetentionDays(db::librarySettingIn(context, kRetentionKey))};
  });
}

int trashRetentionDays(db::LibraryDb& index) {
  return sync::parseTrashRetentionDays(db::librarySetting(index, kRetentionKey));
}

std::optional<std::string> onlyInLibraryNote(int64_t count, int64_t total, int64_t days) {
  if (count < 1) return std::nullopt;
  // A total of 1 is tested first, or it would read "All 1 are". 3 of 3 gives "All 3 are", 1 of 4
  // gives "1 of these is". The second sentence follows the count, not the total, so 1 of 4 goes on
  // with "it is".
  std::string opening = total == 1       ? "It is"
                        : count == total ? "All " + formatCount(count) + " are"
                                         : formatCount(count) + " of these " + (count == 1 ? "is" : "are");
  return opening + " only in your library. After " + std::to_string(days) + " days in the trash " +
         (count == 1 ? "it is" : "they are") + " gone for good.";
}

std::optional<std::string> onlyInLibraryDeleteNote(int64_t count, int64_t total) {
  if (count < 1) return std::nullopt;
  if (total == 1) return "It is only in your library. No copy is left after this.";
  // A total of 1 has returned above, so "All" speaks of two or more files here. 2 of 5 gives "2 of
  // them are", followed by "No copy of them".
  std::string opening = count == total ? "All " + formatCount(count) + " are"
                                       : formatCount(count) + " of them " + (count == 1 ? "is" : "are");
  return opening + " only in your library. No copy of " + (count == 1 ? "it" : "them") +
         " is left after this.";
}

}  // namespace ombrel::trash
