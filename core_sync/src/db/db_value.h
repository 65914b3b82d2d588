#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::sync::db {

// One SQLite value as stored: NULL, INTEGER, REAL, TEXT or BLOB. Booleans are written as INTEGER 0 or 1.
using DbValue = std::variant<std::monostate, int64_t, double, std::string, Bytes>;

enum class StorageClass { null, integer, real, text, blob };

inline StorageClass storageClassOf(const DbValue& value) {
  return static_cast<StorageClass>(value.index());
}
inline bool isNull(const DbValue& value) {
  return std::holds_alternative<std::monostate>(value);
}

// Column name to bound value, in the table's column order. The names are static texts (the schema's own
// names or literals), so a map costs no copy of them.
using ColumnMap = std::vector<std::pair<std::string_view, DbValue>>;

// Orders table names by length first: the sets of written tables are looked up for every row an insert
// writes, and names of different lengths are told apart without comparing their characters.
struct TableNameOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return a.size() < b.size();
    return std::char_traits<char>::compare(a.data(), b.data(), a.size()) < 0;
  }
};

// SQL names of the tables a statement reads or writes.
using TableSet = std::set<std::string, TableNameOrder>;

// The result-column names of one statement, shared by all the rows it returned.
using ResultNames = std::shared_ptr<const std::vector<std::string>>;

// One result row: result-column names with their stored values, in result order.
class ResultRow {
 public:
  ResultRow() = default;
  ResultRow(std::vector<std::string> names, std::vector<DbValue> values)
      : names_(std::make_shared<const std::vector<std::string>>(std::move(names))),
        values_(std::move(values)) {}
  ResultRow(ResultNames names, std::vector<DbValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  // The value under a name; NULL when the row holds no such name.
  const DbValue& operator[](std::string_view name) const;
  bool has(std::string_view name) const;
  // The position of `prefix` followed by `name`, looked for at `hint` first; size() when there is none.
  size_t indexOf(std::string_view prefix, std::string_view name, size_t hint = 0) const;
  const std::vector<std::string>& names() const { return names_ ? *names_ : noNames(); }
  const std::vector<DbValue>& values() const { return values_; }
  size_t size() const { return values_.size(); }
  const DbValue& at(size_t index) const { return values_.at(index); }
  // The value at a position, for readers that move it out of a row they own.
  DbValue& valueAt(size_t index) { return values_.at(index); }

 private:
  static const std::vector<std::string>& noNames();

  ResultNames names_;
  std::vector<DbValue> values_;
};

}  // namespace ombrel::sync::db
