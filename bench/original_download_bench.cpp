// Downloads one chunked original from the strict S3 stand-in in parallel ranges, decrypting on its own
// thread, and in the same run reads the same ranges through the store on four threads without decrypting
// and decrypts the same stored bytes chunk by chunk from memory; prints the download's time against the
// larger of the two, and the process's peak RSS growth. Then 100 random seeks of a seekable reader against
// one ranged read of 4 MiB plus its decryption. Each figure is the best of its iterations (the machine is
// shared). OMBREL_BENCH_MIB: original size (64). OMBREL_BENCH_ITERATIONS: runs of each (2).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "core_crypto/src/chunked_file.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/library/originals/chunk_layout.h"
#include "features/library/originals/chunked_original.h"
#include "features/library/originals/original_download.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

using namespace ombrel;
using namespace ombrel::library;

namespace {

const std::string kKey = "files/bench/original";

int64_t plainBytes() {
  const char* mib = std::getenv("OMBREL_BENCH_MIB");
  return int64_t{mib ? std::atoi(mib) : 64} * 1'048'576;
}

int iterations() {
  const char* n = std::getenv("OMBREL_BENCH_ITERATIONS");
  return n ? std::max(1, std::atoi(n)) : 2;
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

template <class F>
double bestSeconds(F&& run) {
  double best = 1e30;
  for (int i = 0; i < iterations(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_RangedOriginal(benchmark::State& state) {
  testing::S3StandIn server;
  const auto& o = server.options();
  auto store = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  auto key = crypto::GuardedKey::random(32);
  Bytes plain(static_cast<size_t>(plainBytes()));
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  const Bytes stored = crypto::encryptChunked(plain, key);
  plain = Bytes();
  server.store().put(kKey, stored);
  const auto length = static_cast<int64_t>(stored.size());
  const ByteView header = ByteView(stored).first(24);
  testing::TempDir dir;

  for (auto _ : state) {
    const long rssBefore = peakRssKiB();
    RangeSlots slots;
    const double download = bestSeconds([&] {
      OriginalDownload job{*store, kKey, dir / "original", key, {}, {}};
      downloadRanged(job, length, header, slots);
    });
    const long rssGrowth = peakRssKiB() - rssBefore;
    const auto ranges = chunkRanges(header, length);
    const double transfer = bestSeconds([&] {
      std::atomic<size_t> next{0};
      std::vector<std::thread> connections;
      for (int c = 0; c < kRangedConnections; ++c)
        connections.emplace_back([&] {
          for (size_t i = next++; i < ranges.size(); i = next++) {
            auto body = store->openRead(kKey, ranges[i].startByte, ranges[i].endByte - 1);
            while (body->next()) {
            }
          }
        });
      for (auto& connection : connections)
        connection.join();
    });
    const auto parsed = crypto::ChunkedHeader::parse(header);
    const int64_t count = chunkedLayoutLength(header, length);
    const double decrypt = bestSeconds([&] {
      for (int64_t i = 0; i < count; ++i) {
        const int64_t from = chunkOffset(parsed.chunkSizeLog2(), i);
        const int64_t to = i + 1 == count ? length : chunkOffset(parsed.chunkSizeLog2(), i + 1);
        benchmark::DoNotOptimize(crypto::openChunk(
            header, parsed, i, ByteView(stored).subspan(from, to - from), key, i + 1 == count));
      }
    });
    std::printf(
        "ranged original %lld MiB: download %.3f s, ranged reads %.3f s, decryption %.3f s, ratio %.2f "
        "(limit 1.25); peak RSS growth %ld MiB\n",
        static_cast<long long>(plainBytes() >> 20), download, transfer, decrypt,
        download / std::max(transfer, decrypt), rssGrowth / 1024);

    // Seeks: the first block of a read at a random place against one 4 MiB ranged read plus decryption.
    auto reader = ChunkedOriginal::open(
        store, kKey, header, length, [&key] { return key.copy(); }, "video/mp4");
    std::mt19937_64 random(7);
    double seeks = 0;
    for (int i = 0; i < 100; ++i) {
      const int64_t at = static_cast<int64_t>(random() % static_cast<uint64_t>(reader->length() - 1));
      const auto start = std::chrono::steady_clock::now();
      auto blocks = reader->read(at, reader->length());
      benchmark::DoNotOptimize(blocks->next());
      seeks += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    reader->close();
    const double raw = bestSeconds([&] {
      const int64_t to = std::min<int64_t>(length, chunkOffset(parsed.chunkSizeLog2(), 4));
      Bytes bytes = store->get(kKey, 24, to - 1);
      for (int64_t i = 0; i < 4 && i < count; ++i) {
        const int64_t from = chunkOffset(parsed.chunkSizeLog2(), i) - 24;
        const int64_t end =
            std::min<int64_t>(static_cast<int64_t>(bytes.size()), from + (int64_t{1} << 20) + 16);
        benchmark::DoNotOptimize(crypto::openChunk(
            header, parsed, i, ByteView(bytes).subspan(from, end - from), key, i + 1 == count));
      }
    });
    std::printf(
        "seeks: first block %.1f ms on average, one 4 MiB read and decryption %.1f ms, ratio %.2f "
        "(limit 1.3)\n",
        seeks * 10, raw * 1000, seeks / 100 / raw);
  }
}

BENCHMARK(BM_RangedOriginal)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
