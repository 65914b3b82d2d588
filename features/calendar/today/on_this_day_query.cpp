/*
 * Loads the tiles in two steps: the earliest visible capture sets how many years to ask for, then
 * one statement fetches the rows for all of them.
 */
#include "features/calendar/today/on_this_day_query.h"

#include "core_sync/src/db/connection.h"

namespace ombrel {

using sync::db::DbValue;
using sync::db::RowView;

std::vector<OnThisDayYear> loadOnThisDay(sync::db::DbContext& context, const CivilDate& today) {
  std::optional<int64_t> earliest;
  context.eachRow(kEarliestCaptureSql, {}, [&](const RowView& row) { earliest = row.integer(0); });
  // No visible file has a capture time, so there is no first year to count from.
  if (!earliest) return {};
  const auto ranges = onThisDayRanges(today, onThisDayFirstYear(*earliest));
  if (ranges.empty()) return {};
  std::vector<DbValue> args;
  args.reserve(ranges.size() * 3);
  for (const YearRange& r : ranges) {
    args.emplace_back(int64_t{r.year});
    // Only the bound values are widened; onThisDayYears still judges the rows by the exact ranges.
    args.emplace_back(r.startMs - kOnThisDayWidenMs);
    args.emplace_back(r.endMs + kOnThisDayWidenMs);
  }
  std::vector<OnThisDayRow> rows;
  context.eachRow(onThisDaySql(ranges.size()), args, [&](const RowView& row) {
    rows.push_back(OnThisDayRow{static_cast<int>(row.integer(0)), std::string(row.text(1)), row.integer(2),
                                row.isNull(3) ? std::nullopt : std::optional<int64_t>(row.integer(3)),
                                row.integer(4) != 0});
  });
  return onThisDayYears(ranges, rows, today.year);
}

}  // namespace ombrel
