#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core_base/src/json.h"
#include "core_sync/src/db/db_value.h"
#include "core_sync/src/db/table.h"

namespace ombrel::sync::db {

// Where one column's value lives in the generated classes of its table, as byte offsets: in the row's
// fields, in the row's changes and in the companion's slots. The column's definition gives the C++ type
// (its type and whether it is nullable), so code shared by every table can reach the value without a
// function of its own per column.
struct FieldPlace {
  uint32_t field;
  uint32_t change;
  uint32_t slot;
};

inline constexpr uint32_t kNoRowidSlot = UINT32_MAX;

// The generated classes of one table, as the shared functions below see them.
struct RowLayout {
  const TableDefinition& table;
  std::span<const FieldPlace> places;  // one per column, in column order
  uint32_t rowidSlot;                  // the companion's rowid slot, or kNoRowidSlot
};

// A row's fields: `fields` points to the row's Fields, `changes` to its Changes.
void readFields(const RowLayout& layout, RowReader& reader, void* fields);
void applyChanges(const RowLayout& layout, void* fields, const void* changes);
ColumnMap fieldsColumnMap(const RowLayout& layout, const void* fields);
void sinkFields(const RowLayout& layout, const void* fields, ColumnSink& sink);
std::string describeFields(const RowLayout& layout, const void* fields, bool redacted);
Json fieldsJson(const RowLayout& layout, const void* fields);
size_t hashFields(const RowLayout& layout, const void* fields);

// A companion's slots: `slots` points to the companion's slots, `changes` to another companion's.
void applySlots(const RowLayout& layout, void* slots, const void* changes);
ColumnMap slotsColumnMap(const RowLayout& layout, const void* slots);
void sinkSlots(const RowLayout& layout, const void* slots, ColumnSink& sink);
std::string describeSlots(const RowLayout& layout, const void* slots, bool redacted);
size_t hashColumns(const ColumnMap& map);

}  // namespace ombrel::sync::db
