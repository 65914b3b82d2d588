// Saved-search records from other devices: any JSON must read as filters whose SQL builds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "features/search/filters/grid_base.h"
#include "features/search/filters/search_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto json = ombrel::parseJson(text);
  if (!json) return 0;
  const auto filters = ombrel::SearchFilters::fromJson(*json);
  std::vector<ombrel::sync::db::DbValue> values;
  auto [from, where] = ombrel::GridBase{std::nullopt, filters.startMs, filters.endMs}.fromWhere(values);
  std::string sql = where;
  filters.appendWhere(sql, values);
  size_t placeholders = 0;
  for (char c : sql)
    placeholders += c == '?';
  if (placeholders != values.size()) __builtin_trap();
  // What it writes reads back as itself.
  if (ombrel::SearchFilters::fromJson(filters.toJson()) != filters) __builtin_trap();
  (void)filters.key();
  (void)filters.terms();
  return 0;
}
