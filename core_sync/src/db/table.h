#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core_base/src/json.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/db_value.h"

namespace ombrel::sync::db {

enum class ColumnType { text, integer, real, boolean, blob };

// The fixed description of one column, as the schema description gives it.
struct ColumnDefinition {
  const char* sqlName;
  const char* fieldName;
  ColumnType type;
  bool nullable;
  const char* defaultLiteral;  // an SQL literal, or nullptr
  bool autoIncrement;
};

// The fixed description of one table.
struct TableDefinition {
  const char* sqlName;
  const char* declarationName;
  const char* rowClass;
  const char* companionClass;  // nullptr when the table has none
  std::span<const ColumnDefinition> columns;
  std::span<const int> primaryKey;  // indexes into columns, in key order
  bool canAlias;
};

// A WHERE condition built only from column references, fixed operator fragments and bound values.
struct Condition {
  std::string sql;
  std::vector<DbValue> args;

  bool empty() const { return sql.empty(); }
  // The terms joined by AND, in order; empty terms are left out.
  static Condition all(std::vector<Condition> terms);
};

enum class Comparison { equals, notEquals, less, lessOrEqual, greater, greaterOrEqual };

// One column of one table object. Immutable.
class ColumnDescriptor {
 public:
  ColumnDescriptor(const ColumnDefinition& definition, std::string tableName);

  const char* sqlName() const { return definition_->sqlName; }
  const char* fieldName() const { return definition_->fieldName; }
  const std::string& tableName() const { return tableName_; }
  bool nullable() const { return definition_->nullable; }
  ColumnType type() const { return definition_->type; }
  std::optional<std::string> defaultLiteral() const;
  std::optional<std::string> constraint() const;
  bool autoIncrement() const { return definition_->autoIncrement; }
  // Not nullable, no default and not the auto-increment key.
  bool requiredOnInsert() const;

  // The text that declares the column in CREATE TABLE and ALTER TABLE ... ADD COLUMN.
  std::string definition() const;
  // "name", or "table"."name" when the statement draws on more than one table.
  std::string reference(bool qualified = false) const;

  Condition compare(Comparison op, DbValue value, bool qualified = false) const;
  Condition equals(DbValue value, bool qualified = false) const {
    return compare(Comparison::equals, std::move(value), qualified);
  }
  Condition isNull(bool qualified = false) const;
  Condition isNotNull(bool qualified = false) const;

 private:
  const ColumnDefinition* definition_;
  std::string tableName_;
};

// Ordered field name to failure text; valid when empty.
using IntegrityReport = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kRequiredFailure = "This value was required, but isn't present";
inline constexpr const char* kNotNullableFailure =
    "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.";

// Receives the present columns of an insertable in place, each with its position in the table; texts and
// blobs stay valid while the insertable lives.
class ColumnSink {
 public:
  virtual void null(int column) = 0;
  virtual void integer(int column, int64_t value) = 0;
  virtual void real(int column, double value) = 0;
  virtual void text(int column, std::string_view value) = 0;
  virtual void blob(int column, const Bytes& value) = 0;

 protected:
  ~ColumnSink() = default;
};

inline void sinkValue(ColumnSink& sink, int column, const std::string& value) {
  sink.text(column, value);
}
inline void sinkValue(ColumnSink& sink, int column, int64_t value) {
  sink.integer(column, value);
}
inline void sinkValue(ColumnSink& sink, int column, double value) {
  sink.real(column, value);
}
inline void sinkValue(ColumnSink& sink, int column, bool value) {
  sink.integer(column, value ? 1 : 0);
}
inline void sinkValue(ColumnSink& sink, int column, const Bytes& value) {
  sink.blob(column, value);
}
template <class T>
void sinkValue(ColumnSink& sink, int column, const std::optional<T>& value) {
  if (value)
    sinkValue(sink, column, *value);
  else
    sink.null(column);
}

// What inserts and updates take: a companion or a whole row.
class Insertable {
 public:
  virtual ~Insertable() = default;
  virtual ColumnMap columnMap() const = 0;
  // The columns of columnMap(), in the same order, handed to `sink` without building the map; false when
  // the insertable cannot (it then goes by its map).
  virtual bool eachColumn(ColumnSink& sink) const {
    (void)sink;
    return false;
  }
  // The text form; with redacted set every present value is replaced, so the result can reach a log.
  virtual std::string describe(bool redacted) const = 0;
};

// An insert or update refused by the integrity check. The insertable's values are not in the message.
class InvalidDataException : public DbError {
 public:
  InvalidDataException(const Insertable& insertable, IntegrityReport report);
  const IntegrityReport& report() const { return report_; }

 private:
  IntegrityReport report_;
};

// Base of the generated table classes: names, columns, key, DDL, integrity check, equality.
class Table {
 public:
  Table(const TableDefinition& definition, const void* database, std::optional<std::string> alias);
  virtual ~Table() = default;
  Table(const Table&) = default;
  Table& operator=(const Table&) = default;

  const TableDefinition& definition() const { return *definition_; }
  std::string sqlName() const { return definition_->sqlName; }
  const std::string& queryName() const { return queryName_; }
  const std::optional<std::string>& alias() const { return alias_; }
  const void* database() const { return database_; }
  const std::vector<ColumnDescriptor>& columns() const { return columns_; }
  std::vector<const ColumnDescriptor*> primaryKey() const;
  const ColumnDescriptor* columnBySqlName(std::string_view name) const;

  // "CREATE TABLE IF NOT EXISTS ..." with every column and, unless a column is auto-increment, the key.
  std::string createStatement() const;
  // "ALTER TABLE t ADD COLUMN <definition>;"
  std::string addColumnStatement(std::string_view columnSqlName) const;

  IntegrityReport checkIntegrity(const Insertable& insertable, bool inserting = false) const;
  // The mapping of a result row, handed back in the row's JSON form (for code that holds only the base).
  virtual Json mapToJson(const ResultRow& data, std::optional<std::string_view> tablePrefix) const = 0;
  IntegrityReport checkIntegrity(const ColumnMap& map, bool inserting) const;
  // Bit i stands for column i (tables of at most 64 columns): the columns an insert must give, and those
  // that take no NULL.
  uint64_t requiredOnInsertMask() const { return requiredOnInsertMask_; }
  uint64_t notNullableMask() const { return notNullableMask_; }

  bool operator==(const Table& other) const;
  size_t hash() const;

 private:
  const TableDefinition* definition_;
  const void* database_;
  std::optional<std::string> alias_;
  std::string queryName_;
  std::vector<ColumnDescriptor> columns_;
  uint64_t requiredOnInsertMask_ = 0;
  uint64_t notNullableMask_ = 0;
};

struct TableHash {
  size_t operator()(const Table& table) const { return table.hash(); }
};

// A present-or-absent slot of a companion. For a nullable column T is std::optional<U>.
template <class T>
class Slot {
 public:
  Slot() = default;
  // A value makes the slot present; for a nullable slot std::nullopt is a present null.
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Slot>>>
  Slot(U&& value) : value_(std::in_place, std::forward<U>(value)) {}  // NOLINT
  // Assigns in place, without a slot in between; a present text keeps its buffer.
  template <class U,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> && std::is_assignable_v<T&, U&&> &&
                                     !std::is_same_v<std::decay_t<U>, Slot>>>
  Slot& operator=(U&& value) {
    if (value_)
      *value_ = std::forward<U>(value);
    else
      value_.emplace(std::forward<U>(value));
    return *this;
  }
  // Present unless the value is null (nullable slots only).
  template <class U>
  static Slot presentUnlessNull(std::optional<U> value) {
    if (!value) return Slot();
    return Slot(T(std::move(*value)));
  }
  bool present() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  bool operator==(const Slot&) const = default;

 private:
  std::optional<T> value_;
};

// Conversions of field values to bound values, text forms and JSON.
DbValue toDbValue(const std::string& value);
DbValue toDbValue(int64_t value);
DbValue toDbValue(double value);
DbValue toDbValue(bool value);
DbValue toDbValue(const Bytes& value);
template <class T>
DbValue toDbValue(const std::optional<T>& value) {
  return value ? toDbValue(*value) : DbValue{};
}

std::string textForm(const std::string& value);
std::string textForm(int64_t value);
std::string textForm(double value);
std::string textForm(bool value);
std::string textForm(const Bytes& value);
template <class T>
std::string textForm(const std::optional<T>& value) {
  return value ? textForm(*value) : "null";
}
template <class T>
std::string slotTextForm(const Slot<T>& slot, bool redacted) {
  if (!slot.present()) return "Value.absent()";
  return redacted ? "Value(<redacted>)" : "Value(" + textForm(slot.value()) + ")";
}

Json jsonOf(const std::string& value);
Json jsonOf(int64_t value);
Json jsonOf(double value);
Json jsonOf(bool value);
Json jsonOf(const Bytes& value);
template <class T>
Json jsonOf(const std::optional<T>& value) {
  return value ? jsonOf(*value) : Json(nullptr);
}

size_t hashOf(const std::string& value);
size_t hashOf(int64_t value);
size_t hashOf(double value);
size_t hashOf(bool value);
size_t hashOf(const Bytes& value);
template <class T>
size_t hashOf(const std::optional<T>& value) {
  return value ? hashOf(*value) : 0x9e3779b9u;
}
size_t hashOfValue(const DbValue& value);
inline size_t combineHash(size_t seed, size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Reads one table's columns out of a result row, with an optional prefix, converting by column type.
// Columns are looked for where the previous one was found plus one first, so reading a table's columns in
// order from a row that holds them in order costs one name comparison each. A reader over a row it may
// consume moves texts and blobs out instead of copying them.
class RowReader {
 public:
  RowReader(const ResultRow& row, std::optional<std::string_view> prefix);
  RowReader(ResultRow&& row, std::optional<std::string_view> prefix);

  std::string text(const char* column);
  std::optional<std::string> optText(const char* column);
  int64_t integer(const char* column);
  std::optional<int64_t> optInteger(const char* column);
  bool boolean(const char* column);
  std::optional<bool> optBoolean(const char* column);
  double real(const char* column);
  std::optional<double> optReal(const char* column);
  Bytes blob(const char* column);
  std::optional<Bytes> optBlob(const char* column);

 private:
  const DbValue& value(const char* column);
  const DbValue& required(const char* column);
  // The found value as a movable one when the row may be consumed, else nullptr.
  DbValue* movable(const DbValue& found);

  const ResultRow& row_;
  ResultRow* owned_ = nullptr;
  std::string_view prefix_;
  std::string prefixText_;
  size_t next_ = 0;
};

// Conversions of one stored value, by column type; NULL must be handled by the caller.
std::string convertText(const DbValue& value);
std::string convertText(DbValue&& value);
int64_t convertInteger(const DbValue& value, const char* column);
bool convertBoolean(const DbValue& value);
double convertReal(const DbValue& value, const char* column);
Bytes convertBlob(const DbValue& value, const char* column);
Bytes convertBlob(DbValue&& value, const char* column);

}  // namespace ombrel::sync::db
