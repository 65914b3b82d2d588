// The timeline's kernels against the plainest code that computes the same: grouping 200,000 entries into
// days against a loop of the same day keys and runs, updating after one favourite against comparing the two
// lists, and 10^6 cell lookups in a 20,000-day grid against std::upper_bound over the same tops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "bench/ratio_report.h"
#include "features/calendar/days/capture_day.h"
#include "features/timeline/grid/grid_geometry.h"
#include "features/timeline/model/packed_entries.h"
#include "features/timeline/model/timeline_snapshot.h"

namespace {

using namespace ombrel;

// Builds its inputs outside the timed loops, meters each kernel and its plain counterpart over
// equal data, and turns the best runs into ratios. Benchmarks pass their results to main through
// namespace-level variables: keepBest fills one Cost per side, and the packing benchmark raises
// longestSliceSeconds. So main has to run the benchmarks before it prints, and a side that did not
// run still holds its starting value. The time zone must be set before either, because entries
// without an offset take their day from it.
constexpr int kEntries = 200'000;
constexpr int kSections = 20'000;
constexpr int kLookups = 1'000'000;

// Joins bare numbers without padding, so 5 March 2023 gives "2023-3-5" and "2023-3". The time
// measured for fromEntries therefore holds no locale formatting.
class PlainTexts : public DayTexts {
 public:
  std::string dayLabel(const CivilDate& d) const override {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
  }
  std::string monthTitle(int year, int month) const override {
    return std::to_string(year) + "-" + std::to_string(month);
  }
};

// Newest first, one photo every 97 seconds, in trips of 1,000 photos that each keep one zone: the device's,
// or their own offset east or west of it.
EntryList entries() {
  auto list = std::make_shared<std::vector<TimelineEntry>>();
  list->reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    TimelineEntry e;
    char id[40];
    // The text is 36 characters plus the terminator, which fits the 40 bytes. The index is padded
    // to 12 digits, so every id is distinct and of equal length.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    e.id = id;
    // The index is widened before multiplying: as a plain int the product would overflow from i =
    // 22,140 on.
    e.captureMs = 1'700'000'000'000 - int64_t{i} * 97'000;
    static const std::optional<int64_t> kZones[] = {std::nullopt, 60, -300, 540, std::nullopt, -480};
    // The zone changes every 1,000 entries and the pattern repeats after 6,000: entries 0 to 999
    // have no offset, 1,000 to 1,999 have 60, and 6,000 has none again.
    e.tzOffsetMin = kZones[(i / 1000) % 6];
    e.width = 4000;
    e.height = 3000;
    list->push_back(std::move(e));
  }
  return list;
}

double secondsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The worst slice over all packing iterations, in seconds; main prints it in milliseconds.
double longestSliceSeconds = 0;
// The fastest run of each side by wall, with its CPU-seconds (the work runs on the timing thread).
ombrel::bench::Cost fromEntriesCost, rawRunsCost, updatedCost, compareCost, geometryCost, upperBoundCost;

// A wall of 0 means no run is stored yet, so the first one is taken whatever its time. Wall and
// CPU time are replaced together and so come from the same run. The meter is stopped first, which
// leaves this bookkeeping, and the destruction of the caller's result, out of the cost.
void keepBest(ombrel::bench::Cost& best, const ombrel::bench::CostMeter& meter) {
  const ombrel::bench::Cost run = meter.stop();
  if (best.wall == 0 || run.wall < best.wall) best = run;
}

void BM_FromEntries(benchmark::State& state) {
  auto list = entries();
  PlainTexts texts;
  for (auto _ : state) {
    const ombrel::bench::CostMeter meter(ombrel::bench::CpuOf::thread);
    auto snapshot = TimelineSnapshot::fromEntries(list, texts);
    benchmark::DoNotOptimize(snapshot);
    keepBest(fromEntriesCost, meter);
  }
}

void BM_RawDayRuns(benchmark::State& state) {
  auto list = entries();
  for (auto _ : state) {
    const ombrel::bench::CostMeter meter(ombrel::bench::CpuOf::thread);
    std::vector<std::pair<int64_t, int>> runs;
    // Has to differ from the first entry's key: that difference pushes the first run, without
    // which runs.back() would read an empty vector.
    int64_t last = -1;
    bool sorted = true;
    for (size_t i = 0; i < list->size(); ++i) {
      const auto& e = (*list)[i];
      if (i > 0 && e.captureMs > (*list)[i - 1].captureMs) sorted = false;
      const int64_t key = captureDayKey(e.captureMs, e.tzOffsetMin);
      // Only the previous key is compared, so keys A, A, B, A give runs of 2, 1 and 1; a day that
      // comes back opens a new run.
      if (key != last) runs.emplace_back(key, 0);
      ++runs.back().second;
      last = key;
    }
    benchmark::DoNotOptimize(runs);
    benchmark::DoNotOptimize(sorted);
    keepBest(rawRunsCost, meter);
  }
}

void BM_UpdatedWithOneFavourite(benchmark::State& state) {
  auto list = entries();
  PlainTexts texts;
  auto previous = TimelineSnapshot::fromEntries(list, texts);
  // A deep copy, so the list behind the previous snapshot keeps its old value and the two differ
  // in entry 100,000 alone.
  auto changed = std::make_shared<std::vector<TimelineEntry>>(*list);
  (*changed)[kEntries / 2].favorite = true;
  EntryList next = changed;
  for (auto _ : state) {
    const ombrel::bench::CostMeter meter(ombrel::bench::CpuOf::thread);
    auto updated = TimelineSnapshot::updatedWith(previous, next);
    benchmark::DoNotOptimize(updated);
    keepBest(updatedCost, meter);
  }
}

void BM_PlainCompare(benchmark::State& state) {
  auto list = entries();
  auto changed = std::make_shared<std::vector<TimelineEntry>>(*list);
  (*changed)[kEntries / 2].favorite = true;
  for (auto _ : state) {
    const ombrel::bench::CostMeter meter(ombrel::bench::CpuOf::thread);
    // Ends at 1. The loop does not stop at the difference, so the cost covers all 200,000 pairs.
    int differences = 0;
    for (size_t i = 0; i < list->size(); ++i)
      differences += (*list)[i] == (*changed)[i] ? 0 : 1;
    benchmark::DoNotOptimize(differences);
    keepBest(compareCost, meter);
  }
}

// 20,000 days of 1 to 40 photos.
TimelineSnapshot::Ptr manyDays() {
  auto list = std::make_shared<std::vector<TimelineEntry>>();
  auto sections = std::make_shared<std::vector<DaySection>>();
  int start = 0;
  for (int s = 0; s < kSections; ++s) {
    // 7919 leaves 39 when divided by 40, so the counts go 1, 40, 39, 38 and so on, taking each
    // size once per 40 days. That makes 820 entries per 40 days and 410,000 in all.
    const int count = 1 + (s * 7919) % 40;
    DaySection section;
    section.start = start;
    section.count = count;
    if (s % 30 == 0) section.monthTitle = "M";
    sections->push_back(section);
    // Blank entries are enough for a layout made from the sections, but their number must match so
    // that each start and count stays inside the list.
    for (int i = 0; i < count; ++i)
      list->push_back(TimelineEntry{});
    start += count;
  }
  return std::make_shared<const TimelineSnapshot>(list, sections,
                                                  std::make_shared<TimelineSnapshot::Lookup>());
}

std::vector<double> lookupPoints(double height) {
  // The fixed seed gives both lookup benchmarks the same points when their heights are equal.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> y(0, height);
  std::vector<double> points(kLookups);
  for (auto& p : points)
    p = y(random);
  return points;
}

void BM_GeometryLookups(benchmark::State& state) {
  auto snapshot = manyDays();
  // This geometry only supplies the height. Its arguments must match those in the loop, or the
  // points would not span the grid being measured.
  auto points = lookupPoints(GridGeometry(6, snapshot, 2, 160, 36, 52, 1000).totalHeight());
  for (auto _ : state) {
    const ombrel::bench::CostMeter meter(ombrel::bench::CpuOf::thread);
    // Built inside the metered part, as the peer builds its tops there too.
    GridGeometry geometry(6, snapshot, 2, 160, 36, 52, 1000);
    int64_t sum = 0;
    for (double y : points)
      sum += geometry.cellIndexAt(500, y);
    benchmark::DoNotOptimize(sum);
    keepBest(geometryCost, meter);
  }
}

void BM_UpperBoundLookups(benchmark::State& state) {
  auto snapshot = manyDays();
  auto points = lookupPoints(GridGeometry(6, snapshot, 2, 160, 36, 52, 1000).totalHeight());
  for (auto _ : state) {
    const ombrel::bench::CostMeter meter(ombrel::bench::CpuOf::thread);
    std::vector<double> tops;
    tops.reserve(snapshot->sections().size());
    double sum = 0;
    for (const auto& s : snapshot->sections()) {
      // Pushed before the section's height is added, so the first top is 0 and the list ascends,
      // as upper_bound requires.
      tops.push_back(sum);
      // Rounds up to full rows of six. Day 0 has 1 photo and a month title: 36 + 52 + 160 = 248.
      // Day 1 has 40 photos in 7 rows: 36 + 1,120 + 12 = 1,168. The tops begin 0, 248, 1,416.
      const int rows = (s.count + 5) / 6;
      sum += 36 + (s.monthTitle ? 52 : 0) + rows * 160 + (rows - 1) * 2;
    }
    // Adds one-based section numbers: y = 300 lies below the top 1,416, which gives 2. The sum can
    // pass the range of an int, hence 64 bits.
    int64_t found = 0;
    for (double y : points)
      found += std::upper_bound(tops.begin(), tops.end(), y) - tops.begin();
    benchmark::DoNotOptimize(found);
    keepBest(upperBoundCost, meter);
  }
}

// The part of the worker road that stays on the GUI thread: packing, which lets the event loop run at every
// 1,024th entry once 6 ms have passed. The longest stretch between two such points.
void BM_PackingSlices(benchmark::State& state) {
  auto list = entries();
  for (auto _ : state) {
    EntryPacker packer(list->size());
    auto sliceStart = std::chrono::steady_clock::now();
    double longest = 0;
    for (size_t i = 0; i < list->size(); ++i) {
      // The clock is read only at multiples of 1,024, so a slice may outlast 6 ms by the time up
      // to 1,024 more entries take.
      if (i > 0 && i % 1024 == 0 &&
          std::chrono::steady_clock::now() - sliceStart >= std::chrono::milliseconds(6)) {
        longest = std::max(longest, secondsSince(sliceStart));
        sliceStart = std::chrono::steady_clock::now();
      }
      packer.add((*list)[i]);
    }
    // The last slice ends with the loop rather than at a check, so it is counted here; if no check
    // ever reached 6 ms, it is the only slice.
    longest = std::max(longest, secondsSince(sliceStart));
    auto packed = packer.finish();
    benchmark::DoNotOptimize(packed);
    longestSliceSeconds = std::max(longestSliceSeconds, longest);
  }
}

BENCHMARK(BM_PackingSlices)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromEntries)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDayRuns)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatedWithOneFavourite)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCompare)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometryLookups)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpperBoundLookups)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Half the entries have no offset: their day is read in this zone.
  setenv("TZ", "Europe/Berlin", 1);
  // Makes the C library take up the new TZ before any benchmark computes a local day.
  tzset();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("worker road, longest GUI-thread slice while packing %d entries: %.2f ms (target <= 8)\n",
              kEntries, longestSliceSeconds * 1000);
  const double stolenBefore = ombrel::bench::stolenSeconds();
  // Prints nothing when the peer has no recorded time, as when a benchmark filter left it out.
  auto report = [&](const std::string& what, const std::string& ours, const std::string& peer,
                    const ombrel::bench::Cost& oursCost, const ombrel::bench::Cost& peerCost, double goal) {
    if (peerCost.wall <= 0) return;
    ombrel::bench::RatioReport r;
    r.what = what + " (best runs)";
    r.ours = ours;
    r.peer = peer;
    r.goal = ombrel::bench::atMost(goal);
    r.ways = {{"", oursCost, peerCost}};
    r.stolenBefore = stolenBefore;
    ombrel::bench::printRatio(r);
  };
  report("grouping " + std::to_string(kEntries) + " entries into days", "TimelineSnapshot::fromEntries",
         "the plainest loop making each entry's day key and the runs of equal keys", fromEntriesCost,
         rawRunsCost, 1.50);
  report("a snapshot update after one favourite", "TimelineSnapshot::updatedWith",
         "an element-wise compare of the two entry lists", updatedCost, compareCost, 2.00);
  report("grid geometry and " + std::to_string(kLookups) + " lookups over " + std::to_string(kSections) +
             " days",
         "GridGeometry and cellIndexAt", "std::upper_bound over the sections' tops, built in the same run",
         geometryCost, upperBoundCost, 1.50);
  return 0;
}
