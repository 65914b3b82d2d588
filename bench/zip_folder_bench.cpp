// Zipping a folder of mixed photos and small files against `zip -1 -n .jpg:.jpeg:.heic:.mp4:.mov -r` of the
// same folder (which stores the media as the writer does, and deflates the rest), and staging a drop of many
// small files into the drop inbox against `cp -r`, in the same run.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/ratio_report.h"
#include "bench/upload_bench_support.h"
#include "features/folder_import/drops/zip_writer.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
namespace fs = std::filesystem;

long maxRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void writeRandom(const fs::path& path, size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (auto& c : bytes)
    c = char(random());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main() {
  const int64_t megabytes = bench::envInt("OMBREL_BENCH_ZIP_MB", 2000);
  const int smallFiles = bench::envInt("OMBREL_BENCH_DROP_FILES", 10000);
  testing::TempDir dir;
  std::mt19937 random(7);

  // Mixed: photos of 3 MB that do not shrink, and for every photo twenty small text files that do.
  auto folder = dir.path() / "Mixed";
  std::vector<folder_import::ZipSource> sources;
  int64_t written = 0;
  for (int i = 0; written < megabytes * 1'000'000; ++i) {
    auto day = folder / ("day " + std::to_string(i / 50));
    fs::create_directories(day);
    writeRandom(day / ("IMG_" + std::to_string(i) + ".jpg"), 3'000'000, random);
    sources.push_back(
        {(day / ("IMG_" + std::to_string(i) + ".jpg")).string(), "day " + std::to_string(i / 50)});
    written += 3'000'000;
    for (int j = 0; j < 20; ++j) {
      auto note = day / ("note_" + std::to_string(i) + "_" + std::to_string(j) + ".txt");
      std::ofstream(note) << std::string(4000, char('a' + j % 26)) << i;
      sources.push_back({note.string(), "day " + std::to_string(i / 50)});
      written += 4000;
    }
  }
  bench::runCommand("find '" + folder.string() + "' -type f -exec cat {} + > /dev/null");

  const std::string zipCommand = "zip -1 -n .jpg:.jpeg:.heic:.mp4:.mov -r -q peer.zip Mixed";
  const double stolenBefore = bench::stolenSeconds();
  const bench::Cost peer = bench::measure(bench::CpuOf::children, [&] {
    bench::runCommand("cd '" + dir.path().string() + "' && " + zipCommand);
  });

  long rssBefore = maxRssKb();
  folder_import::ZipResult result;
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    result = folder_import::writeZip("Mixed", {}, sources, (dir.path() / "ours.zip").string());
  });
  long rssAfter = maxRssKb();

  std::printf("== zip of %.0f MB in %zu files (3 MB photos and 4 kB notes)\n", written / 1e6, sources.size());
  std::printf("   writer: %lld entries, %.0f MB/s, peak memory %.0f MB (%.0f MB before); zip: %.0f MB/s\n",
              (long long)result.entries, written / 1e6 / ours.wall, rssAfter / 1024.0, rssBefore / 1024.0,
              written / 1e6 / peer.wall);
  bench::RatioReport zipReport;
  zipReport.what = "zip of a mixed folder, writer speed as a share of zip's";
  zipReport.ours = "folder_import::writeZip of the same files (photos stored, notes deflated)";
  zipReport.peer = "cd <dir> && " + zipCommand;
  zipReport.ratioOf = bench::RatioOf::peerOverOurs;
  zipReport.goal = bench::atLeast(1.0);
  zipReport.ways = {{"", ours, peer}};
  zipReport.stolenBefore = stolenBefore;
  bench::printRatio(zipReport);

  // A drop of many small files: staged slot by slot, as the drop flow does, against one `cp -r` of the same
  // folder.
  auto drop = dir.path() / "Drop";
  fs::create_directories(drop);
  std::vector<fs::path> paths;
  for (int i = 0; i < smallFiles; ++i) {
    paths.push_back(drop / ("f" + std::to_string(i) + ".jpg"));
    std::ofstream(paths.back()) << std::string(2000, 'x') << i;
  }
  const std::string cpCommand = "cp -r '" + drop.string() + "' '" + (dir.path() / "copy").string() + "'";
  const double stagingStolenBefore = bench::stolenSeconds();
  const bench::Cost cp = bench::measure(bench::CpuOf::children, [&] { bench::runCommand(cpCommand); });
  DropInbox inbox(dir.path() / "support");
  // As a drop stages a folder: in one go, told every 16 files; staging runs files side by side.
  std::atomic<size_t> told{0};
  size_t stagedCount = 0;
  const bench::Cost staging = bench::measure(bench::CpuOf::process, [&] {
    stagedCount = inbox.stage(paths, false, [&](size_t done) { told = done; }).candidates.size();
  });
  std::printf("   staged %zu of %d files\n", stagedCount, smallFiles);
  bench::RatioReport stagingReport;
  stagingReport.what =
      "staging a drop of " + std::to_string(smallFiles) + " small files, speed as a share of cp's";
  stagingReport.ours = "DropInbox::stage of the files in one go, as a drop stages a folder";
  stagingReport.peer = cpCommand;
  stagingReport.ratioOf = bench::RatioOf::peerOverOurs;
  stagingReport.goal = bench::atLeast(0.7);
  stagingReport.ways = {{"", staging, cp}};
  stagingReport.stolenBefore = stagingStolenBefore;
  bench::printRatio(stagingReport);
  return 0;
}
