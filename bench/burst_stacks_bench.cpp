// Burst stacks of a 1,000,000-entry Photos timeline with 25,000 runs of four frames: building the stacked
// snapshot against packing and unpacking the same entries with PackedEntries (what crossing to the worker
// costs at least), and swapping one cover after a favourite against building the stacks anew.
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio_report.h"
#include "features/timeline/bursts/burst_stacks.h"
#include "features/timeline/model/packed_entries.h"

namespace {

using namespace ombrel;

constexpr int kEntries = 1'000'000;
constexpr int kPerDay = 200;
constexpr int kRuns = 25'000;

class PlainTexts : public DayTexts {
 public:
  std::string dayLabel(const CivilDate& d) const override { return std::to_string(d.day); }
  std::string monthTitle(int year, int month) const override { return std::to_string(year * 100 + month); }
};

TimelineSnapshot::Ptr timeline() {
  auto entries = std::make_shared<std::vector<TimelineEntry>>();
  entries->reserve(kEntries);
  const int64_t top = 1'700'000'000'000;
  for (int i = 0; i < kEntries; ++i) {
    TimelineEntry e;
    e.id = "f" + std::to_string(i);
    // A day holds kPerDay photos a minute apart.
    e.captureMs = top - int64_t(i / kPerDay) * 86'400'000 - int64_t(i % kPerDay) * 60'000;
    e.tzOffsetMin = 0;
    entries->push_back(std::move(e));
  }
  PlainTexts texts;
  return TimelineSnapshot::fromEntries(std::move(entries), texts);
}

}  // namespace

int main() {
  auto snapshot = timeline();
  // Runs of four at the start of every 40 entries, never across a day (200 is a multiple of 40).
  std::vector<int32_t> triples;
  for (int r = 0; r < kRuns; ++r)
    triples.insert(triples.end(), {r * 40, r * 40 + 4, r * 40 + 1});
  bursts::BurstRuns runs{snapshot, std::make_shared<const std::vector<int32_t>>(triples), nullptr};

  bench::Cost build{}, pack{}, swap{}, swapAndFind{};
  constexpr int kTurns = 3;
  constexpr int kSwaps = 50;
  for (int turn = 0; turn < kTurns; ++turn) {
    build = build + bench::measure(bench::CpuOf::process, [&] {
              auto job = bursts::packStackJob(runs, {});
              auto stacked = bursts::runStackJob(job, snapshot);
              if (stacked->size() != kEntries - 3 * kRuns) std::abort();
            });
    pack = pack + bench::measure(bench::CpuOf::process, [&] {
             EntryPacker packer(snapshot->entries().size());
             for (const auto& e : snapshot->entries())
               packer.add(e);
             auto back = unpackEntries(packer.finish());
             if (back.size() != size_t(kEntries)) std::abort();
           });
    bursts::StackedTimeline stacks;
    // The grid has looked cells up on the stacks long before the favourite.
    if (stacks.compute(runs, bursts::OpenBursts())->cellIndexOf("f0") != 0) std::abort();
    auto moved = triples;
    moved[2] = 2;  // a favourite moved the first run's cover
    bursts::BurstRuns liked{snapshot, std::make_shared<const std::vector<int32_t>>(moved), nullptr};
    // The cover goes back and forth, one swap a compute; a single swap is too short to time alone.
    swap = swap + bench::measure(bench::CpuOf::process, [&] {
                    for (int s = 0; s < kSwaps; ++s) {
                      auto stacked = stacks.compute(s % 2 ? runs : liked, bursts::OpenBursts());
                      if (stacked->entries()[0].id != (s % 2 ? "f1" : "f2")) std::abort();
                    }
                  }) / kSwaps;
    // The grid asks for the cell of a file as soon as the new cells arrive.
    swapAndFind = swapAndFind + bench::measure(bench::CpuOf::process, [&] {
                                  for (int s = 0; s < kSwaps; ++s) {
                                    auto stacked = stacks.compute(s % 2 ? runs : liked, bursts::OpenBursts());
                                    if (stacked->indexOf(s % 2 ? "f1" : "f2") != 0 ||
                                        stacked->cellIndexOf(s % 2 ? "f2" : "f1") != 0 ||
                                        stacked->indexOf("f404") != 371)
                                      std::abort();
                                  }
                                }) / kSwaps;
  }
  bench::RatioReport stacking;
  stacking.what = "burst stacks of 1,000,000 entries, 25,000 runs";
  stacking.ours = "packStackJob + runStackJob (the stacked snapshot as the worker builds it)";
  stacking.peer = "EntryPacker::add over every entry + unpackEntries";
  stacking.goal = bench::atMost(2.0);
  stacking.ways = {{"", build / kTurns, pack / kTurns}};
  bench::printRatio(stacking);
  bench::RatioReport swapping;
  swapping.what = "a cover swap after a favourite on that timeline";
  swapping.ours = "StackedTimeline::compute (swapCovers)";
  swapping.peer = "packStackJob + runStackJob";
  swapping.goal = bench::atMost(0.01);
  swapping.ways = {
      {"", swap / kTurns, build / kTurns},
      {"with the grid's first lookups of cells on the result", swapAndFind / kTurns, build / kTurns}};
  char each[160];
  std::snprintf(each, sizeof each, "one swap %.1f us wall, %.1f us CPU; with the lookups %.1f us wall",
                swap.wall / kTurns * 1e6, swap.cpu / kTurns * 1e6, swapAndFind.wall / kTurns * 1e6);
  swapping.notes = {each};
  bench::printRatio(swapping);
  return 0;
}
