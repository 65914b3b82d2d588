/*
 * Builds the aliased select list of a joined read and tells whether a table has a row in a result;
 * both rely on the same "query.column" alias.
 */
#include "core_sync/src/db/joined_row.h"

namespace ombrel::sync::db {

std::string joinedColumns(const Table& table) {
  std::string out;
  for (const auto& column : table.columns()) {
    if (!out.empty()) out += ", ";
    std::string alias = table.queryName() + "." + column.sqlName();
    std::string quotedAlias = "\"";
    for (char c : alias) {
      quotedAlias += c;
      if (c == '"') quotedAlias += '"';
    }
    out += column.reference(true) + " AS " + quotedAlias + "\"";
  }
  return out;
}

bool JoinedRow::hasRowOf(const Table& table) const {
  for (const auto& column : table.columns()) {
    // One non-null column settles it, so a partly filled row counts.
    if (!isNull(row_[table.queryName() + "." + column.sqlName()])) return true;
  }
  return false;
}

}  // namespace ombrel::sync::db
