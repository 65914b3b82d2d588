/*
 * Turns schema descriptions into SQL text and carries values between C++ types and the database's
 * storage classes. A Table builds a ColumnDescriptor for each column definition, and its CREATE
 * and ALTER statements are put together from the descriptors' own text. Before a write,
 * checkIntegrity looks for missing or null values in a column map, and toDbValue wraps fields for
 * binding. After a read, a RowReader finds values by column name and passes them to the convert
 * functions, which coerce them or throw. Tables and descriptors point at their definitions without
 * copying them, so the definitions must outlive both.
 */
#include "core_sync/src/db/table.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

#include "core_base/src/utf16.h"

namespace ombrel::sync::db {

namespace {

const char* typeName(ColumnType type) {
  switch (type) {
    case ColumnType::text:
      return "TEXT";
    case ColumnType::integer:
    case ColumnType::boolean:
      return "INTEGER";
    case ColumnType::real:
      return "REAL";
    case ColumnType::blob:
      return "BLOB";
  }
  return "TEXT";
}

const char* comparisonFragment(Comparison op) {
  switch (op) {
    case Comparison::equals:
      return " = ?";
    case Comparison::notEquals:
      return " <> ?";
    case Comparison::less:
      return " < ?";
    case Comparison::lessOrEqual:
      return " <= ?";
    case Comparison::greater:
      return " > ?";
    case Comparison::greaterOrEqual:
      return " >= ?";
  }
  return " = ?";
}

// Doubles an embedded quote, as SQL asks within a quoted name: a"b becomes "a""b".
std::string quoteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace

// Empty terms are skipped, so no terms, or only empty ones, give an empty condition. The
// parentheses keep an OR inside a term from binding across the AND: "a = ? OR b = ?" and "c = ?"
// become "(a = ? OR b = ?) AND (c = ?)".
Condition Condition::all(std::vector<Condition> terms) {
  Condition out;
  for (auto& term : terms) {
    if (term.empty()) continue;
    if (!out.sql.empty()) out.sql += " AND ";
    out.sql += "(" + term.sql + ")";
    // The ? markers bind by position, so the arguments must be appended in the same order as the
    // terms' text.
    for (auto& arg : term.args)
      out.args.push_back(std::move(arg));
  }
  return out;
}

ColumnDescriptor::ColumnDescriptor(const ColumnDefinition& definition, std::string tableName)
    : definition_(&definition), tableName_(std::move(tableName)) {}

std::optional<std::string> ColumnDescriptor::defaultLiteral() const {
  if (definition_->defaultLiteral == nullptr) return std::nullopt;
  return std::string(definition_->defaultLiteral);
}

// Auto-increment wins over the boolean check, and it puts the primary key on the column itself,
// which createStatement has to take into account. A nullable boolean still accepts NULL, since a
// CHECK that evaluates to NULL passes.
std::optional<std::string> ColumnDescriptor::constraint() const {
  if (definition_->autoIncrement) return std::string("PRIMARY KEY AUTOINCREMENT");
  if (definition_->type == ColumnType::boolean)
    return "CHECK (" + quoteName(definition_->sqlName) + " IN (0, 1))";
  return std::nullopt;
}

// A column may be left out of an insert when the database can fill it by itself: with NULL, with
// the default or with the next key.
bool ColumnDescriptor::requiredOnInsert() const {
  return !definition_->nullable && definition_->defaultLiteral == nullptr && !definition_->autoIncrement;
}

// A boolean "hidden" with default 0 gives: "hidden" INTEGER NOT NULL DEFAULT 0 CHECK ("hidden" IN
// (0, 1)).
std::string ColumnDescriptor::definition() const {
  std::string out = quoteName(definition_->sqlName) + " " + typeName(definition_->type);
  out += definition_->nullable ? " NULL" : " NOT NULL";
  if (definition_->defaultLiteral != nullptr) out += std::string(" DEFAULT ") + definition_->defaultLiteral;
  if (auto text = constraint()) out += " " + *text;
  return out;
}

// The qualifier is the name the Table constructor passed in: the alias when there is one, else the
// SQL name.
std::string ColumnDescriptor::reference(bool qualified) const {
  if (!qualified) return quoteName(definition_->sqlName);
  return quoteName(tableName_) + "." + quoteName(definition_->sqlName);
}

// The value travels as a bound argument and stays out of the SQL text. A bound null matches no
// row, not even with notEquals, so null tests go through isNull and isNotNull.
Condition ColumnDescriptor::compare(Comparison op, DbValue value, bool qualified) const {
  Condition out;
  out.sql = reference(qualified) + comparisonFragment(op);
  out.args.push_back(std::move(value));
  return out;
}

Condition ColumnDescriptor::isNull(bool qualified) const {
  return Condition{reference(qualified) + " IS NULL", {}};
}

Condition ColumnDescriptor::isNotNull(bool qualified) const {
  return Condition{reference(qualified) + " IS NOT NULL", {}};
}

// Builds two texts, one with the exception's name in front and one without. The base is
// initialized before the members, so both lambdas read the report before it is moved into report_.
InvalidDataException::InvalidDataException(const Insertable& insertable, IntegrityReport report)
    : DbError(
          [&] {
            std::string text = "InvalidDataException: Sorry, " + insertable.describe(true) +
                               " cannot be used for that because: \n";
            for (const auto& [field, failure] : report)
              text += "\u2022 " + field + ": " + failure + "\n";
            return text;
          }(),
          [&] {
            std::string text = "Sorry, " + insertable.describe(true) + " cannot be used for that because: \n";
            for (const auto& [field, failure] : report)
              text += "\u2022 " + field + ": " + failure + "\n";
            return text;
          }()),
      report_(std::move(report)) {}

Table::Table(const TableDefinition& definition, const void* database, std::optional<std::string> alias)
    : definition_(&definition), database_(database), alias_(std::move(alias)) {
  // Must be set before the loop below, because each descriptor copies this name as its qualifier.
  queryName_ = alias_ ? *alias_ : std::string(definition.sqlName);
  columns_.reserve(definition.columns.size());
  for (const auto& column : definition.columns)
    columns_.emplace_back(column, queryName_);
  // Bit i stands for column i: if only columns 0 and 2 are required, the mask is 5. Shifting a
  // 64-bit value by 64 or more is undefined, hence the bound on i. checkIntegrity asks the
  // descriptors instead of the masks.
  for (size_t i = 0; i < columns_.size() && i < 64; ++i) {
    if (columns_[i].requiredOnInsert()) requiredOnInsertMask_ |= uint64_t{1} << i;
    if (!columns_[i].nullable()) notNullableMask_ |= uint64_t{1} << i;
  }
}

// Keeps the key order of the definition, which may differ from column order. The pointers lead
// into columns_ and are valid only as long as its elements stay in place.
std::vector<const ColumnDescriptor*> Table::primaryKey() const {
  std::vector<const ColumnDescriptor*> out;
  for (int index : definition_->primaryKey)
    out.push_back(&columns_[static_cast<size_t>(index)]);
  return out;
}

const ColumnDescriptor* Table::columnBySqlName(std::string_view name) const {
  for (const auto& column : columns_) {
    if (name == column.sqlName()) return &column;
  }
  return nullptr;
}

std::string Table::createStatement() const {
  std::string out = "CREATE TABLE IF NOT EXISTS " + quoteName(definition_->sqlName) + " (";
  bool autoIncrement = false;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) out += ", ";
    out += columns_[i].definition();
    autoIncrement = autoIncrement || columns_[i].autoIncrement();
  }
  // An auto-increment column already carries PRIMARY KEY in its own definition, and SQLite rejects
  // a table with two primary keys. Otherwise the key, single or composite, is listed here.
  if (!autoIncrement) {
    out += ", PRIMARY KEY (";
    bool first = true;
    for (const auto* column : primaryKey()) {
      if (!first) out += ", ";
      first = false;
      out += quoteName(column->sqlName());
    }
    out += ")";
  }
  out += ");";
  return out;
}

// SQLite refuses to add a NOT NULL column without a non-null default, or a primary key column, so
// a column added this way must be nullable or have a default. An unknown name throws before any
// SQL is built.
std::string Table::addColumnStatement(std::string_view columnSqlName) const {
  const ColumnDescriptor* column = columnBySqlName(columnSqlName);
  if (column == nullptr) throw UsageError("no such column in the schema description");
  return "ALTER TABLE " + std::string(definition_->sqlName) + " ADD COLUMN " + column->definition() + ";";
}

IntegrityReport Table::checkIntegrity(const Insertable& insertable, bool inserting) const {
  return checkIntegrity(insertable.columnMap(), inserting);
}

// Absent and null are different cases. A null for a non-nullable column is reported in both modes,
// while an absent column is reported only when inserting, since an update leaves unnamed columns
// as they are. Names in the map that match no column are ignored.
IntegrityReport Table::checkIntegrity(const ColumnMap& map, bool inserting) const {
  IntegrityReport report;
  for (const auto& column : columns_) {
    const DbValue* value = nullptr;
    for (const auto& [name, bound] : map) {
      if (name == column.sqlName()) {
        value = &bound;
        break;
      }
    }
    if (value != nullptr) {
      if (!column.nullable() && isNull(*value)) report.emplace_back(column.fieldName(), kNotNullableFailure);
    } else if (inserting && column.requiredOnInsert()) {
      report.emplace_back(column.fieldName(), kRequiredFailure);
    }
  }
  return report;
}

// Definitions are compared by address, so two separate definitions with equal contents make
// unequal tables. The same definition under another alias is unequal too.
bool Table::operator==(const Table& other) const {
  return definition_ == other.definition_ && queryName_ == other.queryName_ && database_ == other.database_;
}

// Hashes the SQL name where equality compares the definition's address. Equal tables share a
// definition and so its name, which keeps their hashes equal.
size_t Table::hash() const {
  size_t seed = std::hash<std::string>()(queryName_);
  seed = combineHash(seed, std::hash<std::string_view>()(definition_->sqlName));
  return combineHash(seed, std::hash<const void*>()(database_));
}

DbValue toDbValue(const std::string& value) {
  return value;
}
DbValue toDbValue(int64_t value) {
  return value;
}
DbValue toDbValue(double value) {
  return value;
}
// Booleans are stored as 0 or 1, the two values that the column's CHECK admits.
DbValue toDbValue(bool value) {
  return static_cast<int64_t>(value ? 1 : 0);
}
DbValue toDbValue(const Bytes& value) {
  return value;
}

std::string textForm(const std::string& value) {
  return value;
}
std::string textForm(int64_t value) {
  return std::to_string(value);
}
std::string textForm(double value) {
  // NaN and infinities are handled first, as the ".0" rule below would turn "inf" into "inf.0".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // to_chars writes the shortest text that reads back to the same value, so 3.0 comes out as "3"
  // and gets ".0" to stay distinct from an integer. Text with a point or an exponent, such as
  // "0.5" or "1e+30", is left alone.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}
std::string textForm(bool value) {
  return value ? "true" : "false";
}
std::string textForm(const Bytes& value) {
  std::string text = "[";
  for (size_t i = 0; i < value.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(value[i]);
  }
  return text + "]";
}

Json jsonOf(const std::string& value) {
  return value;
}
Json jsonOf(int64_t value) {
  return value;
}
Json jsonOf(double value) {
  return value;
}
Json jsonOf(bool value) {
  return value;
}
Json jsonOf(const Bytes& value) {
  Json array = Json::array();
  for (uint8_t byte : value)
    array.push_back(byte);
  return array;
}

size_t hashOf(const std::string& value) {
  return std::hash<std::string>()(value);
}
size_t hashOf(int64_t value) {
  return std::hash<int64_t>()(value);
}
// 0.0 and -0.0 compare equal, so both are hashed as 0.0.
size_t hashOf(double value) {
  return std::hash<double>()(value == 0.0 ? 0.0 : value);
}
size_t hashOf(bool value) {
  return value ? 1231 : 1237;
}
size_t hashOf(const Bytes& value) {
  return std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

// A stored boolean arrives as an integer, so its hash here need not match hashOf(bool). Nulls
// leave the switch and share one fixed value.
size_t hashOfValue(const DbValue& value) {
  switch (storageClassOf(value)) {
    case StorageClass::integer:
      return hashOf(std::get<int64_t>(value));
    case StorageClass::real:
      return hashOf(std::get<double>(value));
    case StorageClass::text:
      return hashOf(std::get<std::string>(value));
    case StorageClass::blob:
      return hashOf(std::get<Bytes>(value));
    case StorageClass::null:
      break;
  }
  return 0x9e3779b9u;
}

// Does not throw for a storage class: numbers are formatted, and null becomes an empty string.
// Callers that must tell null from empty text test for it first, as RowReader does.
std::string convertText(const DbValue& value) {
  switch (storageClassOf(value)) {
    case StorageClass::integer:
      return std::to_string(std::get<int64_t>(value));
    case StorageClass::real:
      return textForm(std::get<double>(value));
    case StorageClass::text:
      return std::get<std::string>(value);
    case StorageClass::blob:
      return toString(std::get<Bytes>(value));
    case StorageClass::null:
      break;
  }
  return {};
}

// Takes the string out of the value without copying; other classes go to the copying overload.
std::string convertText(DbValue&& value) {
  if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
  return convertText(static_cast<const DbValue&>(value));
}

int64_t convertInteger(const DbValue& value, const char* column) {
  switch (storageClassOf(value)) {
    case StorageClass::integer:
      return std::get<int64_t>(value);
    case StorageClass::real: {
      // Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. The upper bound is
      // exclusive because 2^63 is a double but does not fit in int64_t. The range test is negated
      // so that NaN, which fails both comparisons, also throws.
      double real = std::trunc(std::get<double>(value));
      // NaN, infinities and values beyond 64 bits have no integer.
      if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) {
        throw ConversionError(ConversionError::Kind::type, column);
      }
      return static_cast<int64_t>(real);
    }
    case StorageClass::text: {
      const auto& text = std::get<std::string>(value);
      std::string_view digits = text;
      // from_chars takes a leading minus but no plus, so a single plus is removed here: "+42"
      // gives 42.
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      int64_t parsed = 0;
      auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
      // The whole text must be one decimal integer in range: "", "12 ", "1.5" and an overflowing
      // number all throw a format error. The last test rejects "+-5", which would otherwise pass
      // as -5 once its plus is gone.
      if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
          (text.size() > 1 && text[0] == '+' && text[1] == '-')) {
        throw ConversionError(ConversionError::Kind::format, column);
      }
      return parsed;
    }
    case StorageClass::blob:
    case StorageClass::null:
      break;
  }
  throw ConversionError(ConversionError::Kind::type, column);
}

// Takes no column name because it has no failing case: text and blobs read as true whatever they
// hold, even "0". Null would read as true as well, so RowReader rules it out first.
bool convertBoolean(const DbValue& value) {
  switch (storageClassOf(value)) {
    case StorageClass::integer:
      return std::get<int64_t>(value) != 0;
    case StorageClass::real:
      return std::get<double>(value) != 0.0;
    default:
      return true;
  }
}

// Integers beyond 2^53 may be rounded. Text is a type error here, whereas convertInteger parses
// it.
double convertReal(const DbValue& value, const char* column) {
  switch (storageClassOf(value)) {
    case StorageClass::integer:
      return static_cast<double>(std::get<int64_t>(value));
    case StorageClass::real:
      return std::get<double>(value);
    default:
      throw ConversionError(ConversionError::Kind::type, column);
  }
}

Bytes convertBlob(const DbValue& value, const char* column) {
  switch (storageClassOf(value)) {
    case StorageClass::blob:
      return std::get<Bytes>(value);
    case StorageClass::text: {
      // Text becomes one byte for each UTF-16 unit, keeping the low 8 bits: U+00E9 gives 0xE9,
      // while U+20AC gives 0xAC and loses its high byte.
      std::u16string units = toUtf16(std::get<std::string>(value));
      Bytes out;
      out.reserve(units.size());
      for (char16_t unit : units)
        out.push_back(static_cast<uint8_t>(unit & 0xff));
      return out;
    }
    default:
      throw ConversionError(ConversionError::Kind::type, column);
  }
}

Bytes convertBlob(DbValue&& value, const char* column) {
  if (auto* bytes = std::get_if<Bytes>(&value)) return std::move(*bytes);
  return convertBlob(static_cast<const DbValue&>(value), column);
}

RowReader::RowReader(const ResultRow& row, std::optional<std::string_view> prefix) : row_(row) {
  if (prefix) {
    prefixText_ = std::string(*prefix) + ".";
    prefix_ = prefixText_;
  }
}

// Inside the constructor the named row is an lvalue, so this delegates to the borrowing overload.
// The row is not moved into the reader: owned_ points at the caller's object, which must outlive
// it, and marks its values as free to be moved out.
RowReader::RowReader(ResultRow&& row, std::optional<std::string_view> prefix) : RowReader(row, prefix) {
  owned_ = &row;
}

// A column the row lacks reads as null, through one shared constant. A hit moves next_ past the
// found column for the next lookup; a miss leaves it unchanged.
const DbValue& RowReader::value(const char* column) {
  static const DbValue kNull;
  size_t index = row_.indexOf(prefix_, column, next_);
  if (index >= row_.size()) return kNull;
  next_ = index + 1;
  return row_.values()[index];
}

// A missing column and a stored null end in the same exception.
const DbValue& RowReader::required(const char* column) {
  const DbValue& found = value(column);
  if (isNull(found)) throw UnexpectedNull();
  return found;
}

// Recovers the index from the distance to the row's first value, so the argument must be an
// element of this row. The shared null from value() is not, which is why callers exclude nulls
// before calling. Returns nullptr for a borrowed row, whose values must be copied.
DbValue* RowReader::movable(const DbValue& found) {
  if (owned_ == nullptr) return nullptr;
  return &owned_->valueAt(static_cast<size_t>(&found - row_.values().data()));
}

// With an owned row the string is moved out, so a text column should be read only once; a second
// read finds whatever the move left.
std::string RowReader::text(const char* column) {
  const DbValue& found = required(column);
  if (DbValue* own = movable(found)) return convertText(std::move(*own));
  return convertText(found);
}
std::optional<std::string> RowReader::optText(const char* column) {
  const DbValue& found = value(column);
  if (isNull(found)) return std::nullopt;
  if (DbValue* own = movable(found)) return convertText(std::move(*own));
  return convertText(found);
}
int64_t RowReader::integer(const char* column) {
  return convertInteger(required(column), column);
}
std::optional<int64_t> RowReader::optInteger(const char* column) {
  const DbValue& found = value(column);
  if (isNull(found)) return std::nullopt;
  return convertInteger(found, column);
}
bool RowReader::boolean(const char* column) {
  return convertBoolean(required(column));
}
std::optional<bool> RowReader::optBoolean(const char* column) {
  const DbValue& found = value(column);
  if (isNull(found)) return std::nullopt;
  return convertBoolean(found);
}
double RowReader::real(const char* column) {
  return convertReal(required(column), column);
}
std::optional<double> RowReader::optReal(const char* column) {
  const DbValue& found = value(column);
  if (isNull(found)) return std::nullopt;
  return convertReal(found, column);
}
// Like text(), moves the bytes out of an owned row; a value stored as text is still converted by
// copying.
Bytes RowReader::blob(const char* column) {
  const DbValue& found = required(column);
  if (DbValue* own = movable(found)) return convertBlob(std::move(*own), column);
  return convertBlob(found, column);
}
std::optional<Bytes> RowReader::optBlob(const char* column) {
  const DbValue& found = value(column);
  if (isNull(found)) return std::nullopt;
  if (DbValue* own = movable(found)) return convertBlob(std::move(*own), column);
  return convertBlob(found, column);
}

}  // namespace ombrel::sync::db
