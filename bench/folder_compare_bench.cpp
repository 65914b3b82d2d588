// Comparing a watched folder of many small files with the library: the whole comparison (three reads of
// the index and the walk) against `find -printf '%s %T@'` walking and stat-ing the same tree in the same run.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench/ratio_report.h"
#include "bench/upload_bench_support.h"
#include "features/folder_import/compare/folder_comparison.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
namespace fs = std::filesystem;

}  // namespace

int main() {
  const int count = bench::envInt("OMBREL_BENCH_FILES", 100000);
  const int perFolder = 1000;
  testing::TempDir tree;
  for (int i = 0; i < count; ++i) {
    fs::path folder = tree.path() / ("day " + std::to_string(i / perFolder));
    // Runs only for the first file of each folder. File 2500 lands in "day 2" as IMG_2500.jpg, and
    // that folder was made when i was 2000.
    if (i % perFolder == 0) fs::create_directories(folder);
    std::ofstream(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::ios::binary) << "photo " << i;
  }
  std::string find = "find '" + tree.path().string() + "' -type f -printf '%s %T@\\n' | wc -l";
  // An untimed run first, so the timed find and the comparison both walk a tree whose directory
  // data has already been read.
  bench::runCommand(find);
  std::string listed;
  const double stolenBefore = bench::stolenSeconds();
  // find runs in child processes, so its CPU time is taken from the children, while the comparison
  // below is charged to this process.
  const bench::Cost findCost =
      bench::measure(bench::CpuOf::children, [&] { listed = bench::runCommand(find); });

  // The library knows the folder: a scan queued every file and wrote the folder's index.
  testing::PipelineRig rig;
  testing::FakeClock clock;
  // The scanner and the comparison share this store: the scan writes the folder's index here and
  // compareWatchedFolder reads it back.
  folder_import::ScanIndexStore store(rig.dir / "support");
  folder_import::ScanContext context{*rig.db, *rig.writer, rig.keys, "dev-1", clock, nullptr};
  folder_import::WatchedFolder folder;
  folder.id = "bench";
  folder.path = tree.path().string();
  folder.displayName = "Bench";
  folder_import::FolderScanner scanner(store);
  // Must finish before the comparison and is not timed. The callback always answers false, so the
  // scan is never told to stop early.
  scanner.scan(folder, context, [] { return false; });

  folder_import::FolderAccess access;
  // Optional, so that the result can be constructed inside the timed lambda and still be read for
  // the printout.
  std::optional<folder_import::FolderComparison> comparison;
  const bench::Cost compareCost = bench::measure(bench::CpuOf::process, [&] {
    comparison.emplace(folder_import::compareWatchedFolder(*rig.db, folder, store, access));
  });

  // The folder count is rounded up: 2,500 files give (2500 + 999) / 1000 = 3 folders.
  std::printf("== folder comparison, %d small files in %d folders (%s)\n", count,
              (count + perFolder - 1) / perFolder, bench::loadNow().c_str());
  std::printf(
      "   find -printf: %s files; comparison: %lld waiting, %lld in total in %.2f s (target under 5 s)\n",
      listed.c_str(), (long long)comparison->tree->count(folder_import::CompareClass::waiting),
      (long long)comparison->tree->presentTotal(), compareCost.wall);
  bench::RatioReport report;
  report.what = "comparing a watched folder of " + std::to_string(count) + " files with the library";
  report.ours = "compareWatchedFolder (the index and the walk)";
  report.peer = "find '<tree>' -type f -printf '%s %T@\\n' | wc -l (after one untimed run)";
  // A single run of each side with no goal set. The target of 5 s appears only in the line printed
  // above.
  report.ways = {{"", compareCost, findCost}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return 0;
}
