// The on-this-day query on a real encrypted index.
#include "features/calendar/today/on_this_day_query.h"

#include <gtest/gtest.h>

#include "core_sync/tests/query_fixtures.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::today_query_test {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

constexpr int64_t kQueryHour = 3'600'000;

// Runs the query inside the index's own database call, with the date passed in so no clock is
// involved.
std::vector<OnThisDayYear> load(TestIndex& index, CivilDate today) {
  return index->call([&](DbContext& context) { return loadOnThisDay(context, today); });
}

TEST(OnThisDayQuery, EveryYearInOneStatementOnTheCaptureClock) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  TestIndex index;
  EXPECT_TRUE(load(index, {2024, 6, 3}).empty());

  const int64_t june3of2020 = localMidnight(2020, 6, 3);
  const int64_t june3of2022 = localMidnight(2022, 6, 3);
  const auto at = [&](const std::string& id, int64_t ms, const std::string& more = "") {
    addFile(index, id, "capture_ms = " + std::to_string(ms) + (more.empty() ? "" : ", " + more));
  };
  // 23:30 on the 3rd at UTC-3 is 04:30 on the 4th in Berlin: it counts by its own clock.
  at("west", june3of2020 + 28 * kQueryHour + 30 * 60'000, "tz_offset_min = -180");
  // The same instant without an offset is judged on Berlin's clock, 04:30 on the 4th, and drops
  // out.
  at("west-unknown", june3of2020 + 28 * kQueryHour + 30 * 60'000);
  at("noon", june3of2020 + 12 * kQueryHour);
  at("fav", june3of2020 + 8 * kQueryHour, "favorite = 1");
  at("2022", june3of2022 + 10 * kQueryHour);
  at("hidden", june3of2022 + 10 * kQueryHour, "hidden = 1");
  at("today", localMidnight(2024, 6, 3) + kQueryHour);
  // Two days late: the widened range for 2021 ends at 14:00 on 4 June, so the statement does not
  // even return it.
  at("other day", localMidnight(2021, 6, 5));

  const auto years = load(index, {2024, 6, 3});
  ASSERT_EQ(years.size(), 2u);
  // The hidden file shares this day and time but is not counted.
  EXPECT_EQ(years[0], (OnThisDayYear{2022, 2, 1, "2022", june3of2022, localMidnight(2022, 6, 4)}));
  EXPECT_EQ(years[1].year, 2020);
  // These are west, noon and fav; the favourite of 08:00 is the cover although the others are
  // later.
  EXPECT_EQ(years[1].count, 3);
  EXPECT_EQ(years[1].coverId, "fav");

  // A library that starts this year has no earlier years.
  TestIndex fresh;
  // Fourteen hours before 1 February is still 2024, so the first year equals today's, there are no
  // ranges and the second statement is not run.
  addFile(fresh, "new", "capture_ms = " + std::to_string(localMidnight(2024, 2, 1)));
  EXPECT_TRUE(load(fresh, {2024, 6, 3}).empty());
}

}  // namespace ombrel::today_query_test
