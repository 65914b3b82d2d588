// Comparing a watched folder of many small files with the library: the whole comparison (three reads of
// the index and the walk) against `find -printf '%s %T@'` walking and stat-ing the same tree in the same run.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
    if (i % perFolder == 0) fs::create_directories(folder);
    std::ofstream(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::ios::binary) << "photo " << i;
  }
  std::string find = "find '" + tree.path().string() + "' -type f -printf '%s %T@\\n' | wc -l";
  bench::runCommand(find);
  auto started = std::chrono::steady_clock::now();
  std::string listed = bench::runCommand(find);
  double findSeconds = bench::secondsSince(started);

  // The library knows the folder: a scan queued every file and wrote the folder's index.
  testing::PipelineRig rig;
  testing::FakeClock clock;
  folder_import::ScanIndexStore store(rig.dir / "support");
  folder_import::ScanContext context{*rig.db, *rig.writer, rig.keys, "dev-1", clock, nullptr};
  folder_import::WatchedFolder folder;
  folder.id = "bench";
  folder.path = tree.path().string();
  folder.displayName = "Bench";
  folder_import::FolderScanner scanner(store);
  scanner.scan(folder, context, [] { return false; });

  folder_import::FolderAccess access;
  started = std::chrono::steady_clock::now();
  auto comparison = folder_import::compareWatchedFolder(*rig.db, folder, store, access);
  double compareSeconds = bench::secondsSince(started);

  std::printf("== folder comparison, %d small files in %d folders (%s)\n", count,
              (count + perFolder - 1) / perFolder, bench::loadNow().c_str());
  std::printf("   find -printf: %s files in %.2f s\n", listed.c_str(), findSeconds);
  std::printf("   comparison: %lld waiting, %lld in total in %.2f s (target under 5 s), %.1f x find\n",
              (long long)comparison.tree->count(folder_import::CompareClass::waiting),
              (long long)comparison.tree->presentTotal(), compareSeconds, compareSeconds / findSeconds);
  return 0;
}
