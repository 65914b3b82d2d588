#include "features/restore/engine/restore_plan_reader.h"

#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel::restore {

namespace db = sync::db;

sync::RestorePlan loadRestorePlan(db::LibraryDb& index, const sync::RestoreOptions& options) {
  std::vector<sync::RestoreCollectionFacts> collections;
  std::vector<sync::RestoreFileFacts> files;
  std::map<std::string, std::vector<std::string>> memberships;
  index.call([&](db::DbContext& context) {
    std::vector<db::CollectionRow> rows;
    for (const auto& row : context.select("SELECT * FROM collections"))
      rows.push_back(index.collections().map(row));
    sync::CollectionTree tree(rows);
    const auto& parents = tree.parents();
    for (const auto& row : rows) {
      if (row.deletedHlc() || row.createdHlc().empty()) continue;
      std::optional<std::string> parent;
      if (auto it = parents.find(row.id()); it != parents.end()) parent = it->second;
      collections.push_back({row.id(), row.kind(), row.name(), row.createdHlc(), parent});
    }
    for (const auto& row : context.select(
             "SELECT id, created_hlc, file_name, size_bytes, kind, pair_id, pair_role, hidden, trashed_ms, "
             "meta_json IS NOT NULL AS readable FROM files WHERE deleted_hlc IS NULL AND created_hlc != "
             "''")) {
      sync::RestoreFileFacts facts;
      facts.id = db::convertText(row.at(0));
      facts.createdHlc = db::convertText(row.at(1));
      if (!db::isNull(row.at(9)) && db::convertBoolean(row.at(9)))
        facts.fileName = db::optionalText(row.at(2));
      facts.sizeBytes = db::optionalInteger(row.at(3), "size_bytes").value_or(0);
      facts.kind = db::optionalText(row.at(4));
      facts.pairId = db::optionalText(row.at(5));
      facts.pairRole = db::optionalText(row.at(6));
      facts.hidden = !db::isNull(row.at(7)) && db::convertBoolean(row.at(7));
      facts.trashed = !db::isNull(row.at(8));
      files.push_back(std::move(facts));
    }
    for (const auto& row :
         context.select("SELECT file_id, collection_id FROM file_collections WHERE removed = 0"))
      memberships[db::convertText(row.at(0))].push_back(db::convertText(row.at(1)));
  });
  auto folders = sync::RestorePlan::folderPaths(collections, options);
  return sync::RestorePlan::build(files, folders, memberships, options);
}

}  // namespace ombrel::restore
