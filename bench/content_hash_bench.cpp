// Content hashing of a file against its two limits on this machine, in the same run: reading the file
// (page cache) and BLAKE2b over bytes already in memory. Prints MB/s, the ratios and the memory the hash
// adds, which must not grow with the file.
#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_crypto/src/sodium.h"
#include "features/upload/pipeline/content_hash.h"

namespace {

// Also the write size of the test file and the buffer size of the two peer runs. Each loop runs
// kFileSize / kMiB = 256 times, so the file size has to stay a whole multiple of this or the
// remainder would be dropped.
constexpr size_t kMiB = 1 << 20;
constexpr size_t kFileSize = 256 * kMiB;

// The median of five runs by wall time, with that run's CPU-seconds.
ombrel::bench::Cost medianCost(const std::function<void()>& run) {
  std::vector<ombrel::bench::Cost> costs;
  for (int round = 0; round < 5; ++round)
    costs.push_back(ombrel::bench::measure(ombrel::bench::CpuOf::process, run));
  // Whole costs are sorted by wall time, so the CPU-seconds returned belong to the same run. With
  // five runs the middle index is 5 / 2 = 2.
  std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
  return costs[costs.size() / 2];
}

// ru_maxrss is a high-water mark that never falls, in KiB on Linux, so two readings differ only if
// memory rose above the earlier peak in between.
long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  ombrel::crypto::ensureSodium();
  std::filesystem::path path = std::filesystem::temp_directory_path() / "ombrel_content_hash_bench.bin";
  {
    // One random MiB is written 256 times. The closing brace of this block flushes and closes the
    // file and frees the chunk before anything is measured.
    ombrel::Bytes chunk = ombrel::crypto::randomBytes(kMiB);
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < kFileSize / kMiB; ++i)
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
  }
  long rssBefore = peakRssKiB();

  std::string hash;
  const double stolenBefore = ombrel::bench::stolenSeconds();
  const ombrel::bench::Cost ours = medianCost([&] { hash = ombrel::hashFile(path.string()); });
  // Read before the peers' 1 MiB buffer is allocated, so that buffer can't count as memory added
  // by hashing.
  long rssAfter = peakRssKiB();

  std::vector<uint8_t> buffer(kMiB);
  const ombrel::bench::Cost readOnly = medianCost([&] {
    int fd = ::open(path.c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  });
  // Hashes the same buffer 256 times, which adds up to the file's size without touching the file.
  const ombrel::bench::Cost hashOnly = medianCost([&] {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    for (size_t i = 0; i < kFileSize / kMiB; ++i)
      crypto_generichash_update(&state, buffer.data(), buffer.size());
    uint8_t digest[32];
    crypto_generichash_final(&state, digest, sizeof digest);
  });
  std::filesystem::remove(path);

  // Decimal megabytes: 256 MiB is about 268.4 MB, so a run of 0.25 s prints about 1074 MB/s.
  auto mbps = [](double s) { return static_cast<double>(kFileSize) / 1e6 / s; };
  std::printf("content hash of a %zu MiB file: %.0f MB/s\n", kFileSize / kMiB, mbps(ours.wall));
  std::printf("read alone: %.0f MB/s, BLAKE2b in memory alone: %.0f MB/s\n", mbps(readOnly.wall),
              mbps(hashOnly.wall));
  namespace bench = ombrel::bench;
  bench::RatioReport report;
  report.what =
      "content hash of a 256 MiB file in the page cache, speed as a share of its limits (medians of 5)";
  report.ours = "hashFile(path)";
  report.peer = "crypto_generichash (BLAKE2b, 32 bytes) over 256 MiB already in memory";
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.ways = {
      {"", ours, hashOnly},
      {"against read() of the file in 1 MiB pieces, then BLAKE2b in memory", ours, readOnly + hashOnly}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  std::printf("peak memory added by hashing: %ld KiB\n", rssAfter - rssBefore);
  // A 32-byte digest in hex has 64 characters; any other length, an empty string included, makes
  // the exit code 1.
  return hash.size() == 64 ? 0 : 1;
}
