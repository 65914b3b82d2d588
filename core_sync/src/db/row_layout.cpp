/*
 * Reads, changes, prints, hashes and writes table rows through one set of loops instead of a set
 * per table. Each loop walks the layout's places beside the table's columns, lets withFieldType
 * turn the column definition into a C++ type, and reaches the value with valueAt at the stored
 * byte offset. The Fields functions work on complete rows, the Slots functions on companions,
 * where a column may be absent. Nothing is kept between calls, and the caller owns the memory
 * behind the void pointers.
 */
#include "core_sync/src/db/row_layout.h"

#include <functional>
#include <optional>
#include <string_view>

namespace ombrel::sync::db {

namespace {

// Carries a type as an empty value, so a generic lambda can deduce T and readAs can be overloaded
// on it; overloads cannot differ by return type alone.
template <class T>
struct FieldTypeTag {
  using type = T;
};

template <class T, class Visit>
void withNullable(const ColumnDefinition& column, Visit& visit) {
  // A nullable integer column visits with std::optional<int64_t>, a required one with int64_t.
  // This must match the type of the generated member, since valueAt casts to it.
  if (column.nullable)
    visit(FieldTypeTag<std::optional<T>>{});
  else
    visit(FieldTypeTag<T>{});
}

// Calls visit with the tag of the C++ type the generated classes give the column's value.
template <class Visit>
void withFieldType(const ColumnDefinition& column, Visit&& visit) {
  // A new ColumnType needs its own case here: a type without one never reaches visit, so its
  // column would be passed over in every loop below.
  switch (column.type) {
    case ColumnType::text:
      return withNullable<std::string>(column, visit);
    case ColumnType::integer:
      return withNullable<int64_t>(column, visit);
    case ColumnType::real:
      return withNullable<double>(column, visit);
    case ColumnType::boolean:
      return withNullable<bool>(column, visit);
    case ColumnType::blob:
      return withNullable<Bytes>(column, visit);
  }
}

template <class T>
const T& valueAt(const void* base, uint32_t offset) {
  // Nothing checks the cast. The offset must lead to an object of exactly type T inside base,
  // otherwise the access is undefined.
  return *reinterpret_cast<const T*>(static_cast<const char*>(base) + offset);
}

template <class T>
T& valueAt(void* base, uint32_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

// The value a row gives its column, or nullptr for a null one (left out of maps and sinks).
template <class T>
const T* presentValue(const T& value) {
  return &value;
}
// For an optional this overload is the more specialised one and wins, so callers get a pointer to
// the inner value, not to the optional. The pointer leads into the row and lasts only as long as
// it does.
template <class T>
const T* presentValue(const std::optional<T>& value) {
  return value ? &*value : nullptr;
}

// The unnamed tag parameter only selects the overload: the plain types use the reader's required
// getters, the optional ones its opt getters.
std::string readAs(RowReader& reader, const char* column, FieldTypeTag<std::string>) {
  return reader.text(column);
}
std::optional<std::string> readAs(RowReader& reader, const char* column,
                                  FieldTypeTag<std::optional<std::string>>) {
  return reader.optText(column);
}
int64_t readAs(RowReader& reader, const char* column, FieldTypeTag<int64_t>) {
  return reader.integer(column);
}
std::optional<int64_t> readAs(RowReader& reader, const char* column, FieldTypeTag<std::optional<int64_t>>) {
  return reader.optInteger(column);
}
double readAs(RowReader& reader, const char* column, FieldTypeTag<double>) {
  return reader.real(column);
}
std::optional<double> readAs(RowReader& reader, const char* column, FieldTypeTag<std::optional<double>>) {
  return reader.optReal(column);
}
bool readAs(RowReader& reader, const char* column, FieldTypeTag<bool>) {
  return reader.boolean(column);
}
std::optional<bool> readAs(RowReader& reader, const char* column, FieldTypeTag<std::optional<bool>>) {
  return reader.optBoolean(column);
}
Bytes readAs(RowReader& reader, const char* column, FieldTypeTag<Bytes>) {
  return reader.blob(column);
}
std::optional<Bytes> readAs(RowReader& reader, const char* column, FieldTypeTag<std::optional<Bytes>>) {
  return reader.optBlob(column);
}

}  // namespace

void readFields(const RowLayout& layout, RowReader& reader, void* fields) {
  for (size_t i = 0; i < layout.places.size(); ++i) {
    // places and columns run in parallel, so index i must mean the same column in both.
    const ColumnDefinition& column = layout.table.columns[i];
    withFieldType(column, [&]<class T>(FieldTypeTag<T> tag) {
      valueAt<T>(fields, layout.places[i].field) = readAs(reader, column.sqlName, tag);
    });
  }
}

void applyChanges(const RowLayout& layout, void* fields, const void* changes) {
  for (size_t i = 0; i < layout.places.size(); ++i) {
    const FieldPlace& place = layout.places[i];
    withFieldType(layout.table.columns[i], [&]<class T>(FieldTypeTag<T>) {
      // For a nullable column T is itself optional, which gives two levels: an empty outer
      // optional leaves the field alone, while a set outer one holding an empty inner one writes
      // null.
      const auto& change = valueAt<std::optional<T>>(changes, place.change);
      if (change) valueAt<T>(fields, place.field) = *change;
    });
  }
}

ColumnMap fieldsColumnMap(const RowLayout& layout, const void* fields) {
  ColumnMap map;
  map.reserve(layout.places.size());
  for (size_t i = 0; i < layout.places.size(); ++i) {
    const ColumnDefinition& column = layout.table.columns[i];
    withFieldType(column, [&]<class T>(FieldTypeTag<T>) {
      // A row with nulls gives a map shorter than the column list, so read it by name, not by
      // position.
      if (const auto* value = presentValue(valueAt<T>(fields, layout.places[i].field)))
        map.emplace_back(column.sqlName, toDbValue(*value));
    });
  }
  return map;
}

void sinkFields(const RowLayout& layout, const void* fields, ColumnSink& sink) {
  for (size_t i = 0; i < layout.places.size(); ++i) {
    withFieldType(layout.table.columns[i], [&]<class T>(FieldTypeTag<T>) {
      // The sink gets the column's own index, so nulls leave gaps: with the middle one of three
      // columns null, it sees 0 and 2.
      if (const auto* value = presentValue(valueAt<T>(fields, layout.places[i].field)))
        sinkValue(sink, static_cast<int>(i), *value);
    });
  }
}

std::string describeFields(const RowLayout& layout, const void* fields, bool redacted) {
  std::string text = std::string(layout.table.rowClass) + "(";
  for (size_t i = 0; i < layout.places.size(); ++i) {
    const ColumnDefinition& column = layout.table.columns[i];
    if (i > 0) text += ", ";
    text += column.fieldName;
    text += ": ";
    // Redaction replaces each value before it is read; the class and field names still appear.
    if (redacted) {
      text += "<redacted>";
      continue;
    }
    withFieldType(column, [&]<class T>(FieldTypeTag<T>) {
      text += textForm(valueAt<T>(fields, layout.places[i].field));
    });
  }
  return text + ")";
}

Json fieldsJson(const RowLayout& layout, const void* fields) {
  Json json = Json::object();
  for (size_t i = 0; i < layout.places.size(); ++i) {
    const ColumnDefinition& column = layout.table.columns[i];
    withFieldType(column, [&]<class T>(FieldTypeTag<T>) {
      // Keys are field names here, not the SQL names of the column maps, and a null field keeps
      // its key because it goes through jsonOf too.
      json[column.fieldName] = jsonOf(valueAt<T>(fields, layout.places[i].field));
    });
  }
  return json;
}

size_t hashFields(const RowLayout& layout, const void* fields) {
  size_t seed = 0;
  for (size_t i = 0; i < layout.places.size(); ++i) {
    withFieldType(layout.table.columns[i], [&]<class T>(FieldTypeTag<T>) {
      size_t hash = hashOf(valueAt<T>(fields, layout.places[i].field));
      // A one-column row hashes as its value alone.
      seed = layout.places.size() == 1 ? hash : combineHash(seed, hash);
    });
  }
  return seed;
}

void applySlots(const RowLayout& layout, void* slots, const void* changes) {
  for (size_t i = 0; i < layout.places.size(); ++i) {
    const uint32_t offset = layout.places[i].slot;
    withFieldType(layout.table.columns[i], [&]<class T>(FieldTypeTag<T>) {
      // An absent slot in changes leaves the target slot as it was; a present one replaces it,
      // even when it holds null.
      const auto& change = valueAt<Slot<T>>(changes, offset);
      if (change.present()) valueAt<Slot<T>>(slots, offset) = change;
    });
  }
  // The rowid slot is no column and has no entry in places, so the loop above misses it.
  if (layout.rowidSlot != kNoRowidSlot) {
    const auto& change = valueAt<Slot<int64_t>>(changes, layout.rowidSlot);
    if (change.present()) valueAt<Slot<int64_t>>(slots, layout.rowidSlot) = change;
  }
}

ColumnMap slotsColumnMap(const RowLayout& layout, const void* slots) {
  ColumnMap map;
  map.reserve(layout.places.size());
  for (size_t i = 0; i < layout.places.size(); ++i) {
    const ColumnDefinition& column = layout.table.columns[i];
    withFieldType(column, [&]<class T>(FieldTypeTag<T>) {
      const auto& slot = valueAt<Slot<T>>(slots, layout.places[i].slot);
      // Presence decides here, not nullness: a slot set to null stays in the map, unlike a null
      // field in fieldsColumnMap.
      if (slot.present()) map.emplace_back(column.sqlName, toDbValue(slot.value()));
    });
  }
  return map;
}

void sinkSlots(const RowLayout& layout, const void* slots, ColumnSink& sink) {
  for (size_t i = 0; i < layout.places.size(); ++i) {
    withFieldType(layout.table.columns[i], [&]<class T>(FieldTypeTag<T>) {
      const auto& slot = valueAt<Slot<T>>(slots, layout.places[i].slot);
      if (slot.present()) sinkValue(sink, static_cast<int>(i), slot.value());
    });
  }
}

std::string describeSlots(const RowLayout& layout, const void* slots, bool redacted) {
  std::string text = std::string(layout.table.companionClass) + "(";
  for (size_t i = 0; i < layout.places.size(); ++i) {
    const ColumnDefinition& column = layout.table.columns[i];
    if (i > 0) text += ", ";
    text += column.fieldName;
    text += ": ";
    withFieldType(column, [&]<class T>(FieldTypeTag<T>) {
      // Every column is listed, absent ones too; slotTextForm gets the slot itself and the
      // redaction flag to choose the text.
      text += slotTextForm(valueAt<Slot<T>>(slots, layout.places[i].slot), redacted);
    });
  }
  if (layout.rowidSlot != kNoRowidSlot)
    text += ", rowid: " + slotTextForm(valueAt<Slot<int64_t>>(slots, layout.rowidSlot), redacted);
  return text + ")";
}

size_t hashColumns(const ColumnMap& map) {
  size_t seed = 0;
  for (const auto& [name, value] : map) {
    // The name goes in with the value, so the same value under another column feeds different
    // input to the hash. An empty map hashes to 0.
    seed = combineHash(seed, std::hash<std::string_view>()(name));
    seed = combineHash(seed, hashOfValue(value));
  }
  return seed;
}

}  // namespace ombrel::sync::db
