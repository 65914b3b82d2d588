// The check book of dropped files against its peers, in the same run:
// - a book of 100,000 entries in 2,000 folders (the verdicts taken in, every class's tree and rows, and a
//   tick of every safe file) against std::sort of the same paths: at most 3 times;
// - one tick of a file in that book against a 16.7 ms frame: at most 0.05 of it.
// The entry count scales down with a count as the first argument (OMBREL_BENCH_FILES likewise).

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "features/cleanup/check/check_book.h"

namespace {

using namespace ombrel;
using namespace ombrel::cleanup;

FreeRunResult verdicts(int entries, std::vector<std::string>& paths) {
  FreeRunResult run;
  run.outcomes.reserve(static_cast<size_t>(entries));
  const int folders = std::max(1, entries / 50);
  for (int i = 0; i < entries; ++i) {
    const int folder = i % folders;
    std::string path = "/home/u/Drop/year " + std::to_string(folder % 20) + "/event " +
                       std::to_string(folder) + "/IMG_" + std::to_string(100000 + (i * 7919) % 1000003) +
                       ".jpg";
    FreeOutcome outcome;
    outcome.item.path = path;
    outcome.item.size = 1'000'000 + (i % 977) * 1000;
    outcome.item.root = "/home/u/Drop";
    if (i % 10 == 1) outcome.reason = FreeReason::notInLibrary;
    if (i % 10 == 2) outcome.reason = FreeReason::uploadQueued;
    run.outcomes.push_back(std::move(outcome));
    paths.push_back(std::move(path));
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = bench::benchFiles(argc, argv, 100'000);
  std::vector<std::string> paths;
  FreeRunResult run = verdicts(entries, paths);
  DroppedFiles walk;
  walk.folders = {"/home/u/Drop"};
  const double stolenBefore = bench::stolenSeconds();

  std::vector<std::string> sorted = paths;
  const bench::Cost peer =
      bench::measure(bench::CpuOf::process, [&] { std::sort(sorted.begin(), sorted.end()); });

  CheckBook book;
  size_t rows = 0;
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    // The controller hands its run over, as here.
    book.recordRun(std::move(run), &walk);
    for (CheckClass c : kCheckClasses)
      rows += book.rowsOf(c).size();
    // And every file as a row: the flat list by name.
    book.setSort(CheckSort::name);
    for (CheckClass c : kCheckClasses)
      rows += book.rowsOf(c).size();
    // As the page's untick all and tick all.
    book.tickEverySafe(false);
    book.tickEverySafe(true);
  });

  bench::RatioReport report;
  report.what = "a check book of " + bench::groupedCount(entries) + " entries in " +
                bench::groupedCount(std::max(1, entries / 50)) + " folders";
  report.ours = "CheckBook::recordRun, every class's trees and rows (" +
                bench::groupedCount(static_cast<long long>(rows)) + "), untick and tick every safe file";
  report.notes = {"rows: the folder view as it opens, then every file sorted by name"};
  report.peer = "std::sort of the same paths";
  report.goal = bench::atMost(3);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);

  // One tick, as the screen's click makes it: the counts and each folder above the file by one.
  const auto& safe = book.entriesOf(CheckClass::safe);
  const int ticks = std::min<int>(2000, static_cast<int>(safe.size()));
  std::vector<std::string> picked;
  for (int i = 0; i < ticks; ++i)
    picked.push_back(safe[static_cast<size_t>(i) * safe.size() / ticks]->path());
  const bench::Cost tickCost = bench::measure(bench::CpuOf::process, [&] {
    for (const auto& path : picked)
      book.setTicked({path}, !book.isTicked(path));
  });
  bench::RatioReport tick;
  tick.what = "one tick in that book";
  tick.ours = "CheckBook::setTicked of one file, averaged over " + bench::groupedCount(ticks);
  tick.peer = "a 16.7 ms frame";
  tick.goal = bench::atMost(0.05);
  tick.ways = {{"", tickCost / ticks, bench::Cost{0.0167, 0.0167}}};
  bench::printRatio(tick);
  return 0;
}
