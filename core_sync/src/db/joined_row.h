#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/table.h"

namespace ombrel::sync::db {

// The select list of a joined read for one table: every column as "query"."column" AS "query.column".
std::string joinedColumns(const Table& table);

// One result row of a joined read. A table whose columns are all NULL in the row has no row in it (the
// unmatched side of a left join); mapping is asked of the others only.
class JoinedRow {
 public:
  explicit JoinedRow(ResultRow row) : row_(std::move(row)) {}

  template <class T>
  std::optional<typename T::Row> readTableOrNull(const T& table) const {
    if (!hasRowOf(table)) return std::nullopt;
    return table.map(row_, table.queryName());
  }
  template <class T>
  typename T::Row readTable(const T& table) const {
    auto row = readTableOrNull(table);
    if (!row) throw UsageError("the table has no row in this result");
    return std::move(*row);
  }
  const ResultRow& raw() const { return row_; }

 private:
  bool hasRowOf(const Table& table) const;
  ResultRow row_;
};

}  // namespace ombrel::sync::db
