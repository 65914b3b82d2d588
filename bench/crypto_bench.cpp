// Chunked encryption against the raw AEAD over the same 1 MiB chunks, the memory the streaming transforms
// hold, and the time of the passphrase operations with the real parameters.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "bench/ratio_report.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/library_setup.h"
#include "core_crypto/src/sodium.h"

using namespace ombrel;
using namespace ombrel::crypto;

namespace {

constexpr size_t kMiB = 1048576;
constexpr size_t kBufferSize = 256 * kMiB;
// The tag takes 16 bytes, so a sealed raw chunk is 1 MiB + 16 bytes long.
constexpr size_t kRawTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Members are initialised in the order they are declared, and later ones read earlier ones: rawKey
// needs key, chunked needs plain and key, and raw needs plain, nonce and rawKey. Reordering them
// would read members that are not yet built.
struct Fixture {
  Bytes plain = randomBytes(kBufferSize);
  GuardedKey key = GuardedKey::random();
  // The raw calls use the same key as the chunked format, in the plain byte form libsodium takes.
  Bytes rawKey = key.extractBytes();
  Bytes nonce = randomBytes(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  Bytes chunked = encryptChunked(plain, key);
  // Input for the raw decryption: 256 sealed chunks back to back with no header between them.
  // Chunk i starts at i * (1 MiB + 16), so chunk 2 starts at byte 2097184.
  Bytes raw = [this] {
    Bytes out(kBufferSize / kMiB * (kMiB + kRawTag));
    for (size_t i = 0; i < kBufferSize / kMiB; ++i) {
      crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + i * (kMiB + kRawTag), nullptr,
                                                 plain.data() + i * kMiB, kMiB, nullptr, 0, nullptr,
                                                 nonce.data(), rawKey.data());
    }
    return out;
  }();
};

// Built on the first call and then shared by all the benchmarks. The plain, chunked and raw
// buffers together hold roughly 768 MiB until the process ends.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Takes the transforms' output and drops it, so the chunked runs don't pay for storing 256 MiB.
// DoNotOptimize keeps the compiler from treating the output as unused.
void sink(ByteView piece) {
  benchmark::DoNotOptimize(piece.data());
}

void BM_RawEncrypt(benchmark::State& state) {
  Fixture& f = fixture();
  // Each chunk overwrites the last one in this buffer, so the raw side doesn't store its whole
  // output either.
  Bytes out(kMiB + kRawTag);
  for (auto _ : state) {
    for (size_t i = 0; i < kBufferSize / kMiB; ++i) {
      crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), nullptr, f.plain.data() + i * kMiB, kMiB,
                                                 nullptr, 0, nullptr, f.nonce.data(), f.rawKey.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Counts plaintext bytes only, as the other three benchmarks do, so tags and format overhead
  // can't inflate a throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

void BM_ChunkedEncrypt(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // A new encryptor per iteration, ended with finish(), makes each iteration one complete
    // encrypted stream with its set-up cost included.
    ChunkedEncryptor encryptor(f.key);
    encryptor.write(f.plain, sink);
    encryptor.finish(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

void BM_RawDecrypt(benchmark::State& state) {
  Fixture& f = fixture();
  Bytes out(kMiB);
  for (auto _ : state) {
    for (size_t i = 0; i < kBufferSize / kMiB; ++i) {
      int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), nullptr, nullptr,
                                                          f.raw.data() + i * (kMiB + kRawTag), kMiB + kRawTag,
                                                          nullptr, 0, f.nonce.data(), f.rawKey.data());
      benchmark::DoNotOptimize(rc);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

void BM_ChunkedDecrypt(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    ChunkedDecryptor decryptor(f.key);
    decryptor.write(f.chunked, sink);
    decryptor.finish(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

// Five repetitions of at least a second each, reported only as aggregates. RatioReporter depends
// on these, since it stores nothing but the median.
BENCHMARK(BM_RawEncrypt)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ChunkedEncrypt)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RawDecrypt)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ChunkedDecrypt)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the console output and remembers each benchmark's throughput for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Calls the base class first so that the usual table is still printed. Of the aggregates passed
  // in, the mean and the deviation are skipped.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      // The median of the repetitions, keyed by the benchmark's own name.
      if (it != run.counters.end() && run.aggregate_name == "median")
        throughput[run.run_name.function_name] = it->second.value;
      // An iteration's wall and processor time (the work runs on the timing thread alone), in seconds.
      if (run.aggregate_name == "median")
        costs[run.run_name.function_name] = {
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit),
            run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit)};
    }
  }
  // Bytes per second under the bare function name, such as BM_RawEncrypt, without the suffixes for
  // time and repetitions. main looks the results up by exactly these names.
  std::map<std::string, double> throughput;
  // Seconds per iteration: a median of 250 ms is divided by the multiplier 1000 and stored as
  // 0.25.
  std::map<std::string, ombrel::bench::Cost> costs;
};

// Counts only the time the calling thread spends on a processor, so time spent waiting while other
// processes run is left out.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Raw and chunked runs taken in turns, each pair compared on this thread's CPU time: on a loaded machine
// the ratio of neighbouring runs is steadier than the ratio of two separate medians.
void interleavedRatios() {
  Fixture& f = fixture();
  // Shared by both raw lambdas: encryption fills all of it, and decryption writes only the first 1
  // MiB.
  Bytes out(kMiB + kRawTag);
  auto rawEncrypt = [&] {
    for (size_t i = 0; i < kBufferSize / kMiB; ++i)
      crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), nullptr, f.plain.data() + i * kMiB, kMiB,
                                                 nullptr, 0, nullptr, f.nonce.data(), f.rawKey.data());
  };
  auto chunkedEncrypt = [&] {
    ChunkedEncryptor encryptor(f.key);
    encryptor.write(f.plain, sink);
    encryptor.finish(sink);
  };
  auto rawDecrypt = [&] {
    for (size_t i = 0; i < kBufferSize / kMiB; ++i)
      benchmark::DoNotOptimize(crypto_aead_xchacha20poly1305_ietf_decrypt(
          out.data(), nullptr, nullptr, f.raw.data() + i * (kMiB + kRawTag), kMiB + kRawTag, nullptr, 0,
          f.nonce.data(), f.rawKey.data()));
  };
  auto chunkedDecrypt = [&] {
    ChunkedDecryptor decryptor(f.key);
    decryptor.write(f.chunked, sink);
    decryptor.finish(sink);
  };
  // Each round times raw and then ours, back to back, and divides raw time by our time, which
  // gives our share of the raw speed: 90 ms against 100 ms is 0.9.
  auto medianRatio = [](auto&& raw, auto&& ours) {
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
      double t0 = threadCpuSeconds();
      raw();
      double t1 = threadCpuSeconds();
      ours();
      double t2 = threadCpuSeconds();
      ratios.push_back((t1 - t0) / (t2 - t1));
    }
    std::sort(ratios.begin(), ratios.end());
    // Index 9 / 2 = 4 is the middle of the nine sorted ratios, so a few disturbed rounds don't
    // move the result far.
    return ratios[ratios.size() / 2];
  };
  std::printf("interleaved, median of 9 pairs (CPU time): encrypt ratio %.3f, decrypt ratio %.3f\n",
              medianRatio(rawEncrypt, chunkedEncrypt), medianRatio(rawDecrypt, chunkedDecrypt));
}

// 1 GiB pushed through the encryptor into the decryptor in uneven pieces, never held whole.
void streamOneGiB() {
  GuardedKey key = GuardedKey::random();
  Bytes source = randomBytes(3 * kMiB);
  const size_t total = 1024 * kMiB;
  // The sizes run from 17 bytes to just under three chunks, so pieces start and end at uneven
  // places within the 1 MiB chunks. None is larger than the 3 MiB source.
  const size_t pieceSizes[] = {65536, 1000003, 4096, 3 * kMiB - 7, 17};
  ChunkedEncryptor encryptor(key);
  ChunkedDecryptor decryptor(key);
  size_t peak = 0;
  size_t plainOut = 0;
  // One running hash on each side allows the whole stream to be compared without keeping 1 GiB of
  // it.
  crypto_generichash_state inHash, outHash;
  crypto_generichash_init(&inHash, nullptr, 0, 32);
  crypto_generichash_init(&outHash, nullptr, 0, 32);
  auto toPlain = [&](ByteView piece) {
    plainOut += piece.size();
    crypto_generichash_update(&outHash, piece.data(), piece.size());
  };
  // The encryptor's output goes straight into the decryptor, inside the encryptor's own call, with
  // no queue between them. The peak is sampled after each hand-over, when both transforms may be
  // holding data.
  auto toDecryptor = [&](ByteView stored) {
    decryptor.write(stored, toPlain);
    peak = std::max(peak, encryptor.bufferedCapacity() + decryptor.bufferedCapacity());
  };
  auto started = std::chrono::steady_clock::now();
  size_t sent = 0;
  for (size_t i = 0; sent < total; ++i) {
    // The middle limit trims the last piece so that exactly 1 GiB is sent.
    size_t n = std::min({pieceSizes[i % 5], total - sent, source.size()});
    // The offset moves with the bytes sent, so pieces come from different places in the source.
    // The remainder is at most size - n, which keeps the piece in bounds, and the + 1 prevents a
    // division by zero when n equals the source size. The second piece starts at 65536 * 13 =
    // 851968, which is below its modulus of 2145726.
    ByteView piece = ByteView(source).subspan((sent * 13) % (source.size() - n + 1), n);
    crypto_generichash_update(&inHash, piece.data(), piece.size());
    encryptor.write(piece, toDecryptor);
    sent += n;
  }
  // The encryptor has to finish first, because what it emits at the end still passes through the
  // decryptor. Only then can the decryptor be told that the stream is over.
  encryptor.finish(toDecryptor);
  decryptor.finish(toPlain);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  Bytes a(32), b(32);
  crypto_generichash_final(&inHash, a.data(), 32);
  crypto_generichash_final(&outHash, b.data(), 32);
  // The round trip counts as exact only if both the byte count and the two digests agree.
  std::printf("\nstreaming 1 GiB through encryptor and decryptor in uneven pieces: %s, %.2f s\n",
              plainOut == total && a == b ? "round trip exact" : "ROUND TRIP DIFFERS", seconds);
  std::printf("peak bytes held by the two transforms: %zu (%.2f MiB)\n", peak,
              static_cast<double>(peak) / kMiB);
}

template <typename F>
double timeMs(F&& f) {
  auto started = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void passphraseOperations() {
  LibrarySetup setup;
  // Optional so that the library can be built inside the timed lambda and still be there for the
  // unlock and the passphrase change, which both use its bundle.
  std::optional<NewLibrary> lib;
  double create = timeMs([&] { lib.emplace(setup.create("benchmark passphrase")); });
  double unlock = timeMs([&] { setup.unlockWithPassphrase(lib->bundle, "benchmark passphrase"); });
  double change = timeMs([&] { setup.changePassphrase(lib->bundle, lib->keys, "another passphrase", 1); });
  std::printf("\nreal parameters (%s, low-memory %s):\n", primaryKdfParams().toString().c_str(),
              lowMemoryKdfParams().toString().c_str());
  std::printf("  create:            %8.0f ms\n  unlock:            %8.0f ms\n  change passphrase: %8.0f ms\n",
              create, unlock, change);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the shared data now; otherwise the first benchmark to run would include that work in
  // its time.
  fixture();
  RatioReporter reporter;
  // Read once before any benchmark starts, and handed to both ratio reports.
  const double stolenBefore = ombrel::bench::stolenSeconds();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* raw, const char* what, const char* call) {
    // Looking up a missing name inserts 0, so a benchmark left out by a command-line filter prints
    // as 0.0 MiB/s. The count() check below then returns before a report is made from costs that
    // don't exist.
    double a = reporter.throughput[ours], b = reporter.throughput[raw];
    std::printf("%-18s %8.1f MiB/s vs raw %8.1f MiB/s\n", ours, a / kMiB, b / kMiB);
    if (!reporter.costs.count(ours) || !reporter.costs.count(raw)) return;
    ombrel::bench::RatioReport report;
    report.what = std::string(what) + " of 256 MiB, speed as a share of raw XChaCha20-Poly1305 (medians)";
    report.ours = ours;
    report.peer = call;
    // Both sides process 256 MiB per iteration, so peer time over our time is our share of the raw
    // speed. For example, 200 ms against 210 ms is about 0.95, above the goal of 0.90.
    report.ratioOf = ombrel::bench::RatioOf::peerOverOurs;
    report.goal = ombrel::bench::atLeast(0.90);
    report.ways = {{"", reporter.costs[ours], reporter.costs[raw]}};
    report.stolenBefore = stolenBefore;
    ombrel::bench::printRatio(report);
  };
  std::printf(
      "\nchunked format against raw XChaCha20-Poly1305 over the same 256 MiB in 1 MiB chunks (medians):\n");
  ratio("BM_ChunkedEncrypt", "BM_RawEncrypt", "chunked encryption",
        "crypto_aead_xchacha20poly1305_ietf_encrypt of each 1 MiB chunk, one nonce, into one buffer");
  ratio("BM_ChunkedDecrypt", "BM_RawDecrypt", "chunked decryption",
        "crypto_aead_xchacha20poly1305_ietf_decrypt of each 1 MiB chunk into one buffer");
  // This step and the two after it are plain calls, not registered benchmarks, so a benchmark
  // filter doesn't skip them.
  interleavedRatios();
  streamOneGiB();
  passphraseOperations();
  benchmark::Shutdown();
  return 0;
}
