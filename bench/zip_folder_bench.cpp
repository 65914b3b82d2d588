// Zipping a folder of mixed photos and small files against `zip -1 -r` of the same folder, and staging a
// drop of many small files into the drop inbox against `cp -r`, in the same run.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

  auto started = std::chrono::steady_clock::now();
  bench::runCommand("cd '" + dir.path().string() + "' && zip -1 -r -q peer.zip Mixed");
  double peerSeconds = bench::secondsSince(started);

  long rssBefore = maxRssKb();
  started = std::chrono::steady_clock::now();
  auto result = folder_import::writeZip("Mixed", {}, sources, (dir.path() / "ours.zip").string());
  double oursSeconds = bench::secondsSince(started);
  long rssAfter = maxRssKb();

  std::printf("== zip of %.0f MB in %zu files (3 MB photos and 4 kB notes)\n", written / 1e6, sources.size());
  std::printf("   zip -1 -r: %.2f s, %.0f MB/s\n", peerSeconds, written / 1e6 / peerSeconds);
  std::printf("   writer: %lld entries in %.2f s, %.0f MB/s, peak memory %.0f MB (%.0f MB before)\n",
              (long long)result.entries, oursSeconds, written / 1e6 / oursSeconds, rssAfter / 1024.0,
              rssBefore / 1024.0);
  std::printf("   writer speed / zip speed: %.2f (target at least 1.0)\n", peerSeconds / oursSeconds);

  // A drop of many small files: staged slot by slot, as the drop flow does, against one `cp -r` of the same
  // folder.
  auto drop = dir.path() / "Drop";
  fs::create_directories(drop);
  std::vector<fs::path> paths;
  for (int i = 0; i < smallFiles; ++i) {
    paths.push_back(drop / ("f" + std::to_string(i) + ".jpg"));
    std::ofstream(paths.back()) << std::string(2000, 'x') << i;
  }
  double cpuBefore = bench::cpuSeconds(true);
  started = std::chrono::steady_clock::now();
  bench::runCommand("cp -r '" + drop.string() + "' '" + (dir.path() / "copy").string() + "'");
  double cpSeconds = bench::secondsSince(started);
  double cpCpu = bench::cpuSeconds(true) - cpuBefore;
  DropInbox inbox(dir.path() / "support");
  cpuBefore = bench::cpuSeconds();
  started = std::chrono::steady_clock::now();
  // As a drop stages a folder: in one go, told every 16 files.
  std::atomic<size_t> told{0};
  auto staged = inbox.stage(paths, false, [&](size_t done) { told = done; });
  double stageSeconds = bench::secondsSince(started);
  double stageCpu = bench::cpuSeconds() - cpuBefore;
  std::printf("== staging a drop of %d small files (%s)\n", smallFiles, bench::loadNow().c_str());
  // Staging runs files side by side, so its CPU time is shown beside its wall time.
  std::printf("   cp -r: %.2f s (CPU %.2f s); staging: %zu staged in %.2f s (CPU %.2f s)\n", cpSeconds, cpCpu,
              staged.candidates.size(), stageSeconds, stageCpu);
  std::printf("   staging speed / cp speed: %.2f (target at least 0.7)\n", cpSeconds / stageSeconds);
  return 0;
}
