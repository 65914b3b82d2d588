/*
 * Gives tests a MetadataWriter that applies each edit to the files table at once and logs the
 * patch. The new metadata and the columns derived from it are saved in one statement, so the two
 * agree.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/query_rows.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel::folder_import::test_support {

// Writes each edit's changes into the file's row the way the library's writer does, so later reads see them,
// and keeps the changes it wrote.
class RowMetaWriter final : public MetadataWriter {
 public:
  explicit RowMetaWriter(sync::db::LibraryDb& db) : db_(db) {}
  void update(const std::string& fileId, const std::function<Json(const Json&)>& edit) override {
    using sync::db::DbValue;
    db_.call([&](sync::db::DbContext& context) {
      auto rows = context.select("SELECT meta_json FROM files WHERE id = ?", {DbValue(fileId)});
      // A missing row, a null column and unreadable JSON all start from an empty object. An empty
      // patch then ends the call with nothing written or logged.
      Json meta = rows.empty() || sync::db::isNull(rows.front().at(0))
                      ? Json::object()
                      : parseJson(sync::db::convertText(rows.front().at(0))).value_or(Json::object());
      Json patch = edit(meta);
      if (patch.empty()) return;
      // The merge goes one level deep: a patch with "ext" replaces the whole old "ext".
      for (auto it = patch.begin(); it != patch.end(); ++it)
        meta[it.key()] = it.value();
      auto ext = meta.value("ext", Json::object());
      // The pair columns become null when "ext" lacks their keys, while capture_ms keeps its old
      // value.
      context.execute(
          "UPDATE files SET meta_json = ?, pair_id = ?, pair_role = ?, capture_ms = COALESCE(?, capture_ms) "
          "WHERE id = ?",
          {DbValue(compactJson(meta)),
           ext.contains("livePairId") ? DbValue(ext["livePairId"].get<std::string>()) : DbValue{},
           ext.contains("pairRole") ? DbValue(ext["pairRole"].get<std::string>()) : DbValue{},
           meta.contains("captureMs") && meta["captureMs"].is_number_integer()
               ? DbValue(meta["captureMs"].get<int64_t>())
               : DbValue{},
           DbValue(fileId)});
      writes.emplace_back(fileId, patch);
    });
  }
  std::vector<std::pair<std::string, Json>> writes;

 private:
  sync::db::LibraryDb& db_;
};

}  // namespace ombrel::folder_import::test_support
