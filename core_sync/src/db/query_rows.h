#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/upload_queue_g.h"

namespace ombrel::sync::db {

// Readers the query files share: a count, optional columns and upload queue rows.

// The first column of the first row as a count; no row or a null is 0.
inline int64_t countOf(DbContext& context, const std::string& sql, const std::vector<DbValue>& args = {}) {
  auto rows = context.select(sql, args);
  if (rows.empty() || rows.front().size() == 0 || isNull(rows.front().at(0))) return 0;
  return convertInteger(rows.front().at(0), "count");
}

inline std::optional<int64_t> optionalInteger(const DbValue& value, const char* column) {
  if (isNull(value)) return std::nullopt;
  return convertInteger(value, column);
}

inline std::optional<std::string> optionalText(const DbValue& value) {
  if (isNull(value)) return std::nullopt;
  return convertText(value);
}

inline std::vector<UploadQueueRow> queueRows(LibraryDb& db, DbContext& context, const std::string& sql,
                                             const std::vector<DbValue>& args) {
  std::vector<UploadQueueRow> rows;
  for (const auto& row : context.select(sql, args))
    rows.push_back(db.uploadQueue().map(row));
  return rows;
}

}  // namespace ombrel::sync::db
