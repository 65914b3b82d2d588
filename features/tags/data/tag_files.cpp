/*
 * Finds the files that hold a tag by matching the entries of their metadata's tag lists. The
 * caller's filter decides which files count, and tagEditTargets supplies the one for edits.
 */
#include "features/tags/data/tag_files.h"

#include "core_sync/src/db/queries.h"

namespace ombrel {

std::vector<std::string> fileIdsWithTagIn(sync::db::DbContext& context, const TagCount& tag,
                                          const std::string& filter) {
  // The filter is pasted in as SQL over the alias f, while tag texts are bound. SQLite's own
  // lower() folds only ASCII, so spellings such as "Äpfel" and "äpfel" are matched through the IN
  // list.
  const std::string sql = "SELECT f.id FROM files f WHERE " + filter +
                          " AND EXISTS (SELECT 1 FROM json_each(CASE WHEN json_valid(f.meta_json) THEN "
                          "f.meta_json END, '$.tags') t "
                          "WHERE t.type = 'text' AND (t.value IN (" +
                          sync::db::placeholders(tag.spellings.size()) +
                          ") OR lower(t.value) = lower(?))) ORDER BY f.capture_ms DESC, f.id ASC";
  std::vector<sync::db::DbValue> args(tag.spellings.begin(), tag.spellings.end());
  // Must come last, as its placeholder follows the IN list: two spellings make three arguments.
  args.emplace_back(tag.name);
  std::vector<std::string> ids;
  context.eachRow(sql, args, [&](const auto& row) { ids.emplace_back(row.text(0)); });
  return ids;
}

std::vector<std::string> fileIdsWithTag(sync::db::LibraryDb& db, const TagCount& tag,
                                        const std::string& filter) {
  return db.call([&](sync::db::DbContext& context) { return fileIdsWithTagIn(context, tag, filter); });
}

std::vector<std::string> tagEditTargets(sync::db::LibraryDb& db, const TagCount& tag) {
  return fileIdsWithTag(db, tag, kTagEditTarget);
}

}  // namespace ombrel
