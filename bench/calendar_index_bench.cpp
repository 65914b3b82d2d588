// The calendar's index from a 1,000,000-file library: calendarIndexProvider until its first value (the
// stamps stepped on the database thread and sorted, the build off the UI thread) against the stamps read raw
// from the same rows on the database thread, counted by local day in an unordered_map and sorted newest
// first, in the same run; and against the single JSON text the provider once read, stepped raw and parsed by
// nlohmann, counted and sorted alike. Also the heap the index holds beyond its stamps.
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_size.h"
#include "bench/no_edits.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core/async/worker.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/calendar/index/calendar_index_provider.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace {

using namespace ombrel;
using sync::db::DbContext;
using sync::db::DbValue;

// Not constexpr, because main replaces it with the count from the command line. That has to happen
// before fill runs, since fill reads it for the number of rows.
int kFiles = 1'000'000;
constexpr int kRounds = 3;

// Thirty years of captures, newest first, a few an hour; four in five with the offset of where they were
// taken.
void fill(sync::db::LibraryDb& db) {
  // All inserts share one transaction, so SQLite commits once instead of once per row, which would
  // dominate the setup of a million rows.
  db.call([](DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < kFiles; ++i) {
        char id[40];
        // The zero-padded counter makes each id 36 characters, which fits the buffer with its
        // terminator, and makes text order follow insertion order.
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        const int64_t offsets[] = {60, 120, -240, 330, 0};
        // Captures lie 946 s apart, about 91 a day, so the default million rows span about 30
        // years back from the first. Every fifth row (i % 5 == 4) binds a null offset, which sends
        // countAndSort through its localtime_r branch.
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, kind) VALUES (?, "
            "'00000001700000-0000-dev', '{}', ?, ?, 'image')",
            {DbValue(std::string(id)), DbValue(int64_t{1'767'000'000'000} - int64_t{i} * 946'000),
             i % 5 == 4 ? DbValue{} : DbValue(offsets[i % 5])});
      }
    });
    // Runs after the rows are committed, so that the planner's statistics describe the filled
    // table and not an empty one.
    context.execute("ANALYZE");
  });
}

// The peer's work on the stamps: a count by local day and the newest-first order.
std::pair<size_t, size_t> countAndSort(std::vector<CaptureStamp>& stamps) {
  // Keyed by the local day's number counted from 1970-01-01; the size of the map is the number of
  // distinct days.
  std::unordered_map<int64_t, int> perDay;
  for (const auto& stamp : stamps) {
    int64_t wall = stamp.captureMs;
    if (stamp.tzOffsetMin) {
      // Shifts the instant so that plain division by a day's length gives the local day: an offset
      // of 120 adds 7,200,000 ms, so 23:00 UTC counts towards the next day.
      wall += *stamp.tzOffsetMin * 60'000;
    } else {
      const auto seconds = static_cast<time_t>(stamp.captureMs / 1000);
      std::tm local{};
      // Without a stored offset the zone set in main decides. tm_gmtoff includes summer time, so
      // Berlin gives 3600 s in winter and 7200 s in summer.
      localtime_r(&seconds, &local);
      wall += int64_t{local.tm_gmtoff} * 1000;
    }
    // Division rounds towards zero in C++, so times before 1970 are moved down first: wall = -1
    // gives (-1 - 86,399,999) / 86,400,000 = -1, where a bare division would put it in day 0.
    ++perDay[wall >= 0 ? wall / 86'400'000 : (wall - 86'399'999) / 86'400'000];
  }
  // Ties on the capture time fall back to the id, so files with equal times still have one fixed
  // order.
  std::sort(stamps.begin(), stamps.end(), [](const CaptureStamp& a, const CaptureStamp& b) {
    return a.captureMs != b.captureMs ? a.captureMs > b.captureMs : a.id < b.id;
  });
  // The row count comes first and the day count second; the std::tie in main relies on this order.
  return {stamps.size(), perDay.size()};
}

}  // namespace

int main(int argc, char** argv) {
  kFiles = bench::benchFiles(argc, argv, kFiles);
  // A fixed zone makes the day counts independent of the machine's setting. tzset is called
  // because localtime_r need not read TZ by itself.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  QCoreApplication app(argc, argv);
  sync::db::fixtures::TestIndex index;
  // The fixture keeps ownership, hence the deleter that does nothing. index is declared first and
  // so outlives this pointer and the repository built on it.
  std::shared_ptr<sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  fill(*db);
  std::shared_ptr<TimelineRepository> repository = std::make_shared<DatabaseTimelineRepository>(
      DatabaseTimelineRepository::Options{db, {}, {}, std::make_shared<bench::NoEdits>()});
  // Shared by both peer statements, so that they select the same rows. Neither statement orders
  // them; countAndSort does that within the measured time.
  const std::string visible =
      "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' "
      "AND "
      "f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', "
      "'video', 'raw'))";
  const std::string rawSql = "SELECT f.id, f.capture_ms, f.tz_offset_min FROM files f WHERE " + visible;

  const std::string jsonSql =
      "SELECT json_group_array(json_array(f.id, f.capture_ms, f.tz_offset_min)) FROM files f WHERE " +
      visible;
  // A wall time of zero marks a side that has no round yet, so the first round is always taken.
  bench::Cost best{}, rawBest{}, jsonBest{};
  SharedCalendarIndex built;
  size_t days = 0, rows = 0;
  const double stolenBefore = bench::stolenSeconds();
  for (int round = 0; round < kRounds; ++round) {
    {
      // A fresh container each round, as a library that was just unlocked.
      ProviderContainer container{{timelineRepositoryProvider.overrideWithValue(repository)}};
      QEventLoop loop;
      // Started before listen, so that the work the subscription sets off is counted too.
      const bench::CostMeter meter(bench::CpuOf::process);
      auto subscription =
          container.listen(calendarIndexProvider, [&](const AsyncValue<SharedCalendarIndex>& value) {
            // Values without data or with a null index are passed over; the first real index ends
            // the loop and with it the timing.
            if (value.hasData() && *value.value()) {
              built = *value.value();
              loop.quit();
            }
          });
      loop.exec();
      const bench::Cost cost = meter.stop();
      // The whole Cost is replaced, so the reported wall and CPU times come from the same round.
      if (best.wall == 0 || cost.wall < best.wall) best = cost;
    }
    {
      const bench::CostMeter meter(bench::CpuOf::process);
      std::tie(rows, days) = db->call([&](DbContext& context) {
        std::vector<CaptureStamp> stamps;
        context.eachRow(rawSql, {}, [&](const sync::db::RowView& row) {
          CaptureStamp stamp{std::string(row.text(0)), row.integer(1), std::nullopt};
          // A null offset stays nullopt rather than becoming 0, which would mean UTC and could
          // place the file on another day.
          if (!row.isNull(2)) stamp.tzOffsetMin = row.integer(2);
          stamps.push_back(std::move(stamp));
        });
        return countAndSort(stamps);
      });
      const bench::Cost cost = meter.stop();
      if (rawBest.wall == 0 || cost.wall < rawBest.wall) rawBest = cost;
    }
    const bench::CostMeter meter(bench::CpuOf::process);
    (void)db->call([&](DbContext& context) {
      std::vector<CaptureStamp> stamps;
      // The aggregate yields a single row, so this callback runs once and parses the whole
      // library's text in one go.
      context.eachRow(jsonSql, {}, [&](const sync::db::RowView& row) {
        const auto array = nlohmann::json::parse(row.text(0));
        stamps.reserve(array.size());
        for (const auto& entry : array) {
          CaptureStamp stamp{entry[0].get<std::string>(), entry[1].get<int64_t>(), std::nullopt};
          if (!entry[2].is_null()) stamp.tzOffsetMin = entry[2].get<int64_t>();
          stamps.push_back(std::move(stamp));
        }
      });
      return countAndSort(stamps);
    });
    const bench::Cost cost = meter.stop();
    if (jsonBest.wall == 0 || cost.wall < jsonBest.wall) jsonBest = cost;
  }
  // Lets pool work left from the rounds finish, so that it can't allocate or free while the heap
  // is compared below.
  blockingPool().waitForDone();

  // The index's own heap: built again from stamps already held.
  auto stamps = std::make_shared<std::vector<CaptureStamp>>();
  db->call([&](DbContext& context) {
    context.eachRow(rawSql, {}, [&](const sync::db::RowView& row) {
      CaptureStamp stamp{std::string(row.text(0)), row.integer(1), std::nullopt};
      if (!row.isNull(2)) stamp.tzOffsetMin = row.integer(2);
      stamps->push_back(std::move(stamp));
    });
  });
  const CaptureStamps shared = stamps;
  // Dropped before the first heap reading; freed between the two readings, it would be subtracted
  // from the new index's size.
  built.reset();
  const double before = bench::heapInUseMb();
  // The stamps were allocated before the first reading, so the difference leaves them out. The
  // index object itself is on the heap and is counted.
  auto alone = std::make_unique<CalendarIndex>(CalendarIndex::fromStamps(shared));
  const double indexMb = bench::heapInUseMb() - before;

  bench::RatioReport report;
  report.what = "the calendar index of " + bench::groupedCount(alone->total()) + " files (" +
                std::to_string(alone->years().size()) + " years, " + std::to_string(days) +
                " days; best of " + std::to_string(kRounds) + ")";
  report.ours =
      "calendarIndexProvider until its first value: watchCaptureStamps (rows stepped, sorted, shared), "
      "CalendarIndex::fromStamps on the pool";
  report.peer = "the stamps statement stepped on the database thread into CaptureStamps (" +
                std::to_string(rows) + " rows), an unordered_map count by local day, a sort newest first";
  report.goal = bench::atMost(1.5);
  // Both ways carry the provider's same best round, each set against a different peer.
  report.ways = {{"", best, rawBest},
                 {"the peer reading the stamps as one JSON text (json_group_array), parsed by nlohmann", best,
                  jsonBest}};
  report.stolenBefore = stolenBefore;
  char memory[160];
  std::snprintf(memory, sizeof memory,
                "the index holds %.1f MiB of heap beyond its stamps (target at most 16) %s", indexMb,
                indexMb <= 16 ? "met" : "MISSED");
  report.notes = {memory};
  report.peakMb = bench::peakMb();
  report.peakOf = "the whole run";
  bench::printRatio(report);
  return 0;
}
