// Downloads one chunked original from the strict S3 stand-in in parallel ranges, and a smaller one in one
// streamed read, each decrypted on its own thread, and in the same run reads the same object through the
// store in ranges on four threads without decrypting and decrypts the same stored bytes chunk by chunk from
// memory; prints each download's time against the larger of the two, and the process's peak RSS growth over
// the downloads. Each download writes a fresh file, as the fetcher's part files are. Then 100 random seeks of
// a seekable reader against one ranged read of 4 MiB plus its decryption. Each figure is the best of its
// iterations (the machine is shared), a download and its two references taking turns; beside each, the
// process's processor time over it, as downloading and decrypting share the cores with the stand-in.
// OMBREL_BENCH_MIB: the ranged original's size in MiB (64; 1024 for the 1 GiB figure). OMBREL_BENCH_WHOLE_MB:
// the whole one's in MB (16; 200). OMBREL_BENCH_ITERATIONS: runs of each (2). OMBREL_BENCH_STORE_CPUS:
// processors for the stand-in's threads, as "6,7" (none: those of the bench): a real store serves from
// another machine, and on the measured cores the stand-in's serving counts against the download and the
// ranged reads but not the decryption; beside the processor times, the stand-in's own share of them. With
// those processors named the whole run is made twice, the stand-in on the bench's processors first.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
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
const std::string kWholeKey = "files/whole/original";

int64_t sizeFromEnvironment(const char* name, int64_t fallback, int64_t unit) {
  const char* value = std::getenv(name);
  return int64_t{value ? std::atoi(value) : fallback} * unit;
}

int64_t rangedPlainBytes() {
  return sizeFromEnvironment("OMBREL_BENCH_MIB", 64, 1'048'576);
}
int64_t wholePlainBytes() {
  return sizeFromEnvironment("OMBREL_BENCH_WHOLE_MB", 16, 1'000'000);
}

int iterations() {
  const char* n = std::getenv("OMBREL_BENCH_ITERATIONS");
  return n ? std::max(1, std::atoi(n)) : 2;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  return 0;
}

// The resident size now, with the peak reset to it, so the next peak is the downloads' own.
long residentFromNowKiB() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusKiB("VmRSS");
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor seconds of the stand-in's threads (named by the test server) so far.
double storeCpuSeconds() {
  double seconds = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "test-server") continue;
    long long nanoseconds = 0;
    std::ifstream(task.path() / "schedstat") >> nanoseconds;
    seconds += static_cast<double>(nanoseconds) * 1e-9;
  }
  return seconds;
}

// Whether the stand-in of the run being measured serves from processors of its own.
bool standInOnOwnProcessors = false;

// OMBREL_BENCH_STORE_CPUS as a list of processors; empty when unset.
std::vector<int> storeCpus() {
  std::vector<int> cpus;
  const char* value = std::getenv("OMBREL_BENCH_STORE_CPUS");
  std::stringstream list(value ? value : "");
  for (std::string cpu; std::getline(list, cpu, ',');)
    if (!cpu.empty()) cpus.push_back(std::atoi(cpu.c_str()));
  return cpus;
}

long minorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The best wall time of the iterations, and the processor time and page faults of the whole process (every
// thread, the stand-in's too) during that one, and the stand-in's own processor time.
struct Timing {
  double seconds = 1e30;
  double cpu = 0;
  long faults = 0;
  double storeCpu = 0;
};

// Times one run of `run` into `timing` when it is the fastest so far; gives its wall time.
template <class F>
double keepBest(Timing& timing, F&& run) {
  const double cpu = processCpuSeconds();
  const long faults = minorFaults();
  const double storeCpu = storeCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (seconds < timing.seconds)
    timing = {seconds, processCpuSeconds() - cpu, minorFaults() - faults, storeCpuSeconds() - storeCpu};
  return seconds;
}

template <class F>
Timing best(F&& run) {
  Timing timing;
  for (int i = 0; i < iterations(); ++i)
    keepBest(timing, run);
  return timing;
}

// The stored bytes of `plainBytes` patterned bytes, sealed a chunk at a time so the plain copy never exists.
Bytes sealed(int64_t plainBytes, const crypto::GuardedKey& key) {
  Bytes stored;
  stored.reserve(static_cast<size_t>(crypto::chunkedCipherLength(plainBytes)));
  crypto::ChunkedEncryptor encryptor(key);
  const auto emit = [&stored](ByteView bytes) { stored.insert(stored.end(), bytes.begin(), bytes.end()); };
  Bytes piece(1'048'576);
  for (int64_t done = 0; done < plainBytes;) {
    const auto size = static_cast<size_t>(std::min<int64_t>(plainBytes - done, piece.size()));
    for (size_t i = 0; i < size; ++i)
      piece[i] = static_cast<uint8_t>(static_cast<uint64_t>(done + i) * 2654435761u >> 24);
    encryptor.write(ByteView(piece).first(size), emit);
    done += static_cast<int64_t>(size);
  }
  encryptor.finish(emit);
  return stored;
}

// Downloads `objectKey` (`stored` in the server) with `download` into fresh files, reads it through `store`
// in ranges on four connections and decrypts `stored` from memory, the three in turns so that each meets the
// same state of the shared machine; prints each one's best time, the spread of the turns' ratios, and the
// largest growth of the resident size over one download.
void measure(const std::string& label, storage::ObjectStore& store, const std::string& objectKey,
             const Bytes& stored, const crypto::GuardedKey& key, const testing::TempDir& dir,
             const std::function<void(const OriginalDownload&)>& download) {
  const auto length = static_cast<int64_t>(stored.size());
  const ByteView header = ByteView(stored).first(24);
  const auto ranges = chunkRanges(header, length);
  const auto parsed = crypto::ChunkedHeader::parse(header);
  const int64_t count = chunkedLayoutLength(header, length);
  Timing downloaded;
  Timing transfer;
  Timing decrypt;
  long rssGrowth = 0;
  double lowest = 1e30;
  double highest = 0;
  auto runDownload = [&](int turn) {
    const std::filesystem::path file = dir / ("original-" + std::to_string(turn));
    OriginalDownload job{store, objectKey, file, key, {}, {}};
    download(job);
    std::filesystem::remove(file);
  };
  auto runTransfer = [&] {
    std::atomic<size_t> next{0};
    std::vector<std::thread> connections;
    for (int c = 0; c < kRangedConnections; ++c)
      connections.emplace_back([&] {
        for (size_t i = next++; i < ranges.size(); i = next++) {
          auto body = store.openRead(objectKey, ranges[i].startByte, ranges[i].endByte - 1);
          while (auto piece = body->next())
            body->giveBack(std::move(*piece));
        }
      });
    for (auto& connection : connections)
      connection.join();
  };
  auto runDecrypt = [&] {
    // The key stays readable over the whole run, as it does while a download opens chunk after chunk.
    const crypto::GuardedKey::ReadScope readable(key);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t from = chunkOffset(parsed.chunkSizeLog2(), i);
      const int64_t to = i + 1 == count ? length : chunkOffset(parsed.chunkSizeLog2(), i + 1);
      benchmark::DoNotOptimize(crypto::openChunk(header, parsed, i, ByteView(stored).subspan(from, to - from),
                                                 key, i + 1 == count));
    }
  };
  for (int turn = 0; turn < iterations(); ++turn) {
    const long rssBefore = residentFromNowKiB();
    const double downloadSeconds = keepBest(downloaded, [&] { runDownload(turn); });
    rssGrowth = std::max(rssGrowth, statusKiB("VmHWM") - rssBefore);
    const double transferSeconds = keepBest(transfer, runTransfer);
    const double decryptSeconds = keepBest(decrypt, runDecrypt);
    const double ratio = downloadSeconds / std::max(transferSeconds, decryptSeconds);
    lowest = std::min(lowest, ratio);
    highest = std::max(highest, ratio);
  }
  // As this figure was taken before the sides took turns: every download, then every ranged read, then
  // every decryption, each the best of its runs.
  Timing downloadedApart;
  Timing transferApart;
  Timing decryptApart;
  for (int turn = 0; turn < iterations(); ++turn)
    keepBest(downloadedApart, [&] { runDownload(turn); });
  for (int turn = 0; turn < iterations(); ++turn)
    keepBest(transferApart, runTransfer);
  for (int turn = 0; turn < iterations(); ++turn)
    keepBest(decryptApart, runDecrypt);
  const double peerWall = std::max(transfer.seconds, decrypt.seconds);
  bench::RatioReport report;
  report.what = label + ": download against the larger of its two references, best of " +
                std::to_string(iterations()) + " turns";
  report.ours = "the download into a fresh file, decrypted on its own thread";
  report.peer =
      "the larger of: the same ranges read through the store on " + std::to_string(kRangedConnections) +
      " threads without decrypting, and crypto::openChunk of each stored chunk from memory (its CPU: both)";
  report.goal = bench::atMost(1.25);
  report.ways = {
      {"", {downloaded.seconds, downloaded.cpu}, {peerWall, transfer.cpu + decrypt.cpu}},
      {"as measured before: each side's runs apart, not in turns",
       {downloadedApart.seconds, downloadedApart.cpu},
       {std::max(transferApart.seconds, decryptApart.seconds), transferApart.cpu + decryptApart.cpu}}};
  char line[400];
  std::snprintf(line, sizeof line,
                "ranged reads %.3f s wall, %.3f CPU-s; decryption %.3f s wall, %.3f CPU-s; the turns' ratios "
                "%.2f-%.2f",
                transfer.seconds, transfer.cpu, decrypt.seconds, decrypt.cpu, lowest, highest);
  report.notes.push_back(line);
  std::snprintf(
      line, sizeof line,
      "the stand-in's share of the CPU: %.3f s in the download, %.3f s in the ranged reads; page faults "
      "%ld, %ld, %ld; peak RSS growth %ld MiB",
      downloaded.storeCpu, transfer.storeCpu, downloaded.faults, transfer.faults, decrypt.faults,
      rssGrowth / 1024);
  report.notes.push_back(line);
  report.notes.push_back(!standInOnOwnProcessors
                             ? "the stand-in serves from the bench's own processors, as on one machine"
                             : "the stand-in serves from processors of its own (OMBREL_BENCH_STORE_CPUS)");
  bench::printRatio(report);
}

void BM_RangedOriginal(benchmark::State& state) {
  // 0: the stand-in on the bench's processors, as a single machine has it; 1: on processors of its own
  // (OMBREL_BENCH_STORE_CPUS), as a store on another machine. With those processors named, both run, so
  // the two ways stand side by side.
  const bool ownProcessors = state.range(0) == 1;
  if (ownProcessors && storeCpus().empty()) {
    for (auto _ : state) {
    }
    return;
  }
  standInOnOwnProcessors = ownProcessors;
  testing::S3StandIn::Options serverOptions;
  if (ownProcessors) serverOptions.cpus = storeCpus();
  testing::S3StandIn server(serverOptions);
  std::string where;
  for (int cpu : serverOptions.cpus) {
    if (!where.empty()) where += ',';
    where += std::to_string(cpu);
  }
  std::printf("stand-in on processors %s\n", where.empty() ? "of the bench" : where.c_str());
  const auto& o = server.options();
  auto store = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  auto key = crypto::GuardedKey::random(32);
  const Bytes stored = sealed(rangedPlainBytes(), key);
  server.store().put(kKey, stored);
  const auto length = static_cast<int64_t>(stored.size());
  const ByteView header = ByteView(stored).first(24);
  const auto parsed = crypto::ChunkedHeader::parse(header);
  const int64_t count = chunkedLayoutLength(header, length);
  testing::TempDir dir;

  for (auto _ : state) {
    {
      const Bytes whole = sealed(wholePlainBytes(), key);
      server.store().put(kWholeKey, whole);
      const std::string label = "whole original " + std::to_string(wholePlainBytes() / 1'000'000) + " MB";
      measure(label, *store, kWholeKey, whole, key, dir, [&whole](const OriginalDownload& job) {
        downloadWhole(job, 2, static_cast<int64_t>(whole.size()));
      });
      server.store().deleteObject(kWholeKey);
    }
    RangeSlots slots;
    const std::string label = "ranged original " + std::to_string(rangedPlainBytes() >> 20) + " MiB";
    measure(label, *store, kKey, stored, key, dir,
            [&](const OriginalDownload& job) { downloadRanged(job, length, header, slots); });

    // Seeks: the first block of a read at a random place, 100 reads one after another, against one 4 MiB
    // ranged read plus decryption from the chunk holding each of the same places; both averaged.
    auto reader = ChunkedOriginal::open(
        store, kKey, header, length, [&key] { return key.copy(); }, "video/mp4");
    const int chunkLog2 = parsed.chunkSizeLog2();
    std::vector<int64_t> places;
    std::mt19937_64 random(7);
    for (int i = 0; i < 100; ++i)
      places.push_back(static_cast<int64_t>(random() % static_cast<uint64_t>(reader->length() - 1)));
    const double seekCpuBefore = processCpuSeconds();
    double seeks = 0;
    for (const int64_t at : places) {
      const auto start = std::chrono::steady_clock::now();
      auto blocks = reader->read(at, reader->length());
      benchmark::DoNotOptimize(blocks->next());
      seeks += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double seekCpu = processCpuSeconds() - seekCpuBefore;
    // One 4 MiB read and the decryption of its chunks, from the chunk holding `at`; gives its wall time.
    auto rawRead = [&](int64_t at) {
      const int64_t first = at >> chunkLog2;
      const int64_t last = std::min<int64_t>(first + 4, count) - 1;
      const auto start = std::chrono::steady_clock::now();
      const int64_t base = chunkOffset(chunkLog2, first);
      const int64_t to = last + 1 == count ? length : chunkOffset(chunkLog2, last + 1);
      Bytes bytes = store->get(kKey, base, to - 1);
      for (int64_t c = first; c <= last; ++c) {
        const int64_t from = chunkOffset(chunkLog2, c) - base;
        const int64_t end =
            c == last ? static_cast<int64_t>(bytes.size()) : chunkOffset(chunkLog2, c + 1) - base;
        benchmark::DoNotOptimize(crypto::openChunk(
            header, parsed, c, ByteView(bytes).subspan(from, end - from), key, c + 1 == count));
      }
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double rawCpuBefore = processCpuSeconds();
    double raw = 0;
    for (const int64_t at : places)
      raw += rawRead(at);
    const double rawCpu = processCpuSeconds() - rawCpuBefore;
    // As this figure was taken before: the best of a few reads from the start.
    constexpr int kFromStart = 5;
    double fromStart = 1e30;
    double fromStartCpu = 0;
    for (int i = 0; i < kFromStart; ++i) {
      const double cpuBefore = processCpuSeconds();
      const double seconds = rawRead(0);
      if (seconds < fromStart) {
        fromStart = seconds;
        fromStartCpu = processCpuSeconds() - cpuBefore;
      }
    }
    reader->close();
    const double n = static_cast<double>(places.size());
    bench::RatioReport report;
    report.what = "seeks: the first block of a read at 100 random places, on average";
    report.ours = "ChunkedOriginal::read(at, length) and its first block, one place after another";
    report.peer =
        "store->get of 4 MiB from the chunk holding each of the same places, and crypto::openChunk "
        "of its chunks";
    report.goal = bench::atMost(1.3);
    report.ways = {{"", {seeks / n, seekCpu / n}, {raw / n, rawCpu / n}},
                   {"as measured before: peer the best of 5 reads from the start",
                    {seeks / n, seekCpu / n},
                    {fromStart, fromStartCpu}}};
    bench::printRatio(report);
  }
}

BENCHMARK(BM_RangedOriginal)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
