/*
 * Turns the on-this-day query into a stream that follows the current date, the database and
 * changes to the files table.
 */
#include "features/calendar/today/on_this_day_provider.h"

#include <chrono>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttled_query.h"
#include "features/calendar/today/on_this_day_query.h"
#include "features/calendar/today/today_provider.h"

namespace ombrel {

using namespace std::chrono_literals;

StreamHandle OnThisDayNotifier::open(Ref& ref, StreamSink<std::vector<OnThisDayYear>> sink) {
  const CivilDate today = ref.watch(todayProvider);
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<std::vector<OnThisDayYear>> options;
  options.lag = 400ms;
  options.minGap = [](const std::vector<OnThisDayYear>&) { return std::chrono::milliseconds(2000); };
  // Shared with the callback to remember the last answer given; it starts unset, so even an empty
  // first result is passed on.
  auto last = std::make_shared<std::optional<std::vector<OnThisDayYear>>>();
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<std::vector<OnThisDayYear>>(
      *db, {"files"}, [today](sync::db::DbContext& context) { return loadOnThisDay(context, today); },
      [last, onValue = sink.onValue](const std::vector<OnThisDayYear>& years) {
        if (*last && **last == years) return;
        *last = years;
        onValue(years);
      },
      sink.onError, options));
  // The handle keeps both alive. A pair destroys its second member first, so the handle lets go of
  // the query before the database.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProvider<OnThisDayNotifier> onThisDayProvider("onThisDayProvider");

}  // namespace ombrel
