// Scanning a folder of many small files into an empty library, then again with nothing changed, against
// `find -printf '%s %T@'` walking and stat-ing the same tree in the same run; then a burst of new files in
// one of its subfolders scanned as the folder watch scans it, against a plain scan of only those files.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "bench/ratio_report.h"
#include "bench/upload_bench_support.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
namespace fs = std::filesystem;

// The scan's date passes run as in the app; what they would write is dropped.
class DroppedWrites final : public MetadataWriter {
 public:
  void update(const std::string&, const std::function<Json(const Json&)>&) override {}
};

long maxRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Times the process's threads gave up the CPU to wait (voluntary) or were taken off it (involuntary).
std::pair<long, long> switches() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw};
}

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
  bench::runCommand(find);  // warms the cache for both sides
  auto started = std::chrono::steady_clock::now();
  double cpuBefore = bench::cpuSeconds(true);
  std::string listed = bench::runCommand(find);
  double findSeconds = bench::secondsSince(started);
  // On a busy machine the CPU time each side spent compares better than the wall time.
  double findCpu = bench::cpuSeconds(true) - cpuBefore;

  testing::PipelineRig rig;
  testing::FakeClock clock;
  folder_import::ScanIndexStore store(rig.dir / "support");
  DroppedWrites dates;
  folder_import::ScanContext context{*rig.db, *rig.writer, rig.keys, "dev-1", clock, &dates};
  folder_import::WatchedFolder folder;
  folder.id = "bench";
  folder.path = tree.path().string();
  folder.displayName = "Bench";
  folder_import::FolderScanner scanner(store);
  auto never = [] { return false; };

  long rssBefore = maxRssKb();
  started = std::chrono::steady_clock::now();
  auto first = scanner.scan(folder, context, never);
  double firstSeconds = bench::secondsSince(started);
  long rssAfter = maxRssKb();

  started = std::chrono::steady_clock::now();
  cpuBefore = bench::cpuSeconds();
  auto switchesBefore = switches();
  auto again = scanner.scan(folder, context, never);
  double againSeconds = bench::secondsSince(started);
  double againCpu = bench::cpuSeconds() - cpuBefore;
  auto switchesAfter = switches();

  // A burst of new files in one subfolder, scanned as the folder watch does: only that subfolder. Against a
  // plain scan of only those files into an empty library.
  const int burst = bench::envInt("OMBREL_BENCH_BURST", 1000);
  const fs::path into = tree.path() / ("day " + std::to_string((count - 1) / perFolder / 2));
  for (int i = 0; i < burst; ++i)
    std::ofstream(into / ("NEW_" + std::to_string(i) + ".jpg"), std::ios::binary) << "new " << i;
  folder_import::ScanOptions scoped;
  scoped.scope = folder_import::ScanScope{};
  scoped.scope->dirs = {into.string()};
  folder_import::ScanResult burstScan;
  const bench::Cost burstCost = bench::measure(
      bench::CpuOf::process, [&] { burstScan = scanner.scan(folder, context, never, scoped); });

  testing::TempDir only;
  for (int i = 0; i < burst; ++i)
    std::ofstream(only.path() / ("NEW_" + std::to_string(i) + ".jpg"), std::ios::binary) << "new " << i;
  testing::PipelineRig plainRig;
  folder_import::ScanIndexStore plainStore(plainRig.dir / "support");
  folder_import::ScanContext plainContext{*plainRig.db, *plainRig.writer, plainRig.keys, "dev-1", clock,
                                          &dates};
  folder_import::WatchedFolder plain;
  plain.id = "plain";
  plain.path = only.path().string();
  plain.displayName = "Plain";
  folder_import::ScanResult plainScan;
  const bench::Cost plainCost = bench::measure(bench::CpuOf::process, [&] {
    plainScan = folder_import::FolderScanner(plainStore).scan(plain, plainContext, never);
  });

  std::printf("== folder scan, %d small files in %d folders (%s)\n", count,
              (count + perFolder - 1) / perFolder, bench::loadNow().c_str());
  std::printf("   find -printf: %s files in %.2f s: %.0f files/s\n", listed.c_str(), findSeconds,
              count / findSeconds);
  std::printf(
      "   first scan: %lld found, %lld queued in %.2f s: %.0f files/s, peak memory %.0f MB (%.0f MB "
      "before; target under 300 MB)\n",
      (long long)first.found, (long long)first.queued, firstSeconds, count / firstSeconds, rssAfter / 1024.0,
      rssBefore / 1024.0);
  std::printf("   re-scan, nothing changed: %lld found, %lld queued in %.2f s: %.0f files/s\n",
              (long long)again.found, (long long)again.queued, againSeconds, count / againSeconds);
  // Wall time beyond CPU time is spent waiting: each voluntary switch is a wait (mostly for the database's
  // thread), each involuntary one a turn lost to another process.
  std::printf("   re-scan context switches: %ld voluntary, %ld involuntary\n",
              switchesAfter.first - switchesBefore.first, switchesAfter.second - switchesBefore.second);
  bench::RatioReport rescan;
  rescan.what = "re-scan of " + std::to_string(count) + " unchanged files, speed as a share of find's";
  rescan.ours = "FolderScanner::scan of the whole tree again, nothing changed";
  rescan.peer = "find '<tree>' -type f -printf '%s %T@\\n' | wc -l (after one untimed run)";
  rescan.ratioOf = bench::RatioOf::peerOverOurs;
  rescan.goal = bench::atLeast(0.5);
  rescan.ways = {{"", {againSeconds, againCpu}, {findSeconds, findCpu}}};
  bench::printRatio(rescan);
  bench::RatioReport burstReport;
  burstReport.what = std::to_string(burst) + " new files in one folder, scanned as the watch scans them";
  burstReport.ours =
      "FolderScanner::scan scoped to that folder (" + std::to_string(burstScan.queued) + " queued)";
  burstReport.peer = "FolderScanner::scan of a folder of only those files into an empty library (" +
                     std::to_string(plainScan.queued) + " queued)";
  burstReport.goal = bench::atMost(2);
  burstReport.ways = {{"", burstCost, plainCost}};
  bench::printRatio(burstReport);
  return 0;
}
