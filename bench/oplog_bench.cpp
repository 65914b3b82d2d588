// The op writer (stamp, apply, outbox in one transaction) against raw prepared inserts of the same rows in
// the same keyed index, one transaction per op and in batches; and signing and sealing op batches against
// raw libsodium over the same bytes. The two write sides take turns over several rounds, each leading in
// turn, and are compared by their medians: a single run of each swung by a sixth with what else ran.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/machine_load.h"
#include "bench/raw_index.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_sync/src/db/connection.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync;
using namespace ombrel::sync::db;

constexpr int kOps = 100000;
constexpr int kBatch = 1000;
constexpr int kBatches = 500;
constexpr int kOpsPerBatch = 200;
constexpr int64_t kNow = 1'700'000'000'000;

constexpr int kEachRounds = 3;
constexpr int kBatchRounds = 5;

// The rate of each round, the CPU seconds of the whole process (all threads) over its timed write, and
// the seconds the host took from the process's cores meanwhile.
struct Rounds {
  std::vector<double> rates;
  std::vector<double> cpu;
  std::vector<double> stolen;
};
Rounds writerEach, rawEach, writerBatches, rawBatches;
double signSealRate = 0, rawSignSealRate = 0, encodeRate = 0;

// Shared memory keeps the disk out of the comparison: both sides commit the same number of times.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    static int counter = 0;
    path = std::filesystem::path("/dev/shm") /
           ("ombrel-oplog-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::shared_ptr<const IndexKey> benchKey() {
  return IndexKey::fromBytes(Bytes(32, 0x5a));
}

std::string fileId(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
  return text;
}

constexpr const char* kApply =
    "INSERT INTO file_stores (file_id, store_id, present, hlc) VALUES (?, ?, ?, ?) ON CONFLICT (file_id, "
    "store_id) "
    "DO UPDATE SET present = excluded.present, hlc = excluded.hlc";
constexpr const char* kNewest =
    "INSERT INTO kv (key, value) VALUES ('newestAppliedHlc', ?) ON CONFLICT (key) DO UPDATE SET value = "
    "excluded.value";

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  if (sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    std::abort();
}

// Applies fileStored to file_stores and raises the newest applied stamp, as the replicator does (its own
// cost is replicator_bench's). The stand-in makes each op's stamp text once and binds the row in place, as
// the raw side binds its rows: copying the id and the stamp into a list of values, and that list again,
// is work of the stand-in that would show as the writer's.
class StoreReplicator : public Replicator {
 public:
  void applyOne(DbContext& context, const OpPtr& op) override { applyAll(context, {op}); }
  void applyAll(DbContext& context, const std::vector<OpPtr>& ops) override {
    context.transaction([&] {
      Connection& connection = context.connection();
      sqlite3_stmt* apply = connection.prepared(kApply);
      for (const auto& op : ops) {
        const auto& stored = static_cast<const FileStored&>(*op);
        std::string stamp = op->hlc.toString();
        connection.executePrepared(apply, [&stored, &stamp](sqlite3_stmt* stmt) {
          bindText(stmt, 1, stored.fileId);
          bindText(stmt, 2, stored.storeId);
          if (sqlite3_bind_int64(stmt, 3, int64_t{stored.present}) != SQLITE_OK) std::abort();
          bindText(stmt, 4, stamp);
        });
      }
      context.execute(kNewest, {DbValue(ops.back()->hlc.toString())});
    });
  }
};

OpPtr storedOp(int i) {
  auto op = std::make_shared<FileStored>();
  op->fileId = fileId(i);
  op->storeId = "store-1";
  op->present = true;
  return op;
}

double secondsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void writeThroughWriter(benchmark::State& state, int perTransaction, Rounds& rounds) {
  double rate = 0;
  double cpu = 0;
  double stolen = 0, stolenBegin = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    LibraryDb db((dir.path / "bench.sqlite").string(), indexOpenHook(benchKey()));
    StoreReplicator replicator;
    int64_t now = kNow;
    HlcClock clock("device-1", [&] { return now; });
    OpWriter writer(db, replicator, clock, "device-1");
    // Each transaction's ops, made beforehand and handed over as the writer's callers hand over theirs.
    std::vector<std::vector<OpPtr>> transactions(kOps / perTransaction);
    for (int i = 0; i < kOps; ++i)
      transactions[i / perTransaction].push_back(storedOp(i));
    state.ResumeTiming();
    stolenBegin = bench::stolenSeconds();
    double cpuBegin = processCpuSeconds();
    auto begin = std::chrono::steady_clock::now();
    if (perTransaction == 1) {
      for (auto& ops : transactions)
        writer.write(std::move(ops.front()));
    } else {
      for (auto& ops : transactions)
        writer.writeAll(std::move(ops));
    }
    rate = kOps / secondsSince(begin);
    cpu = processCpuSeconds() - cpuBegin;
    stolen = bench::stolenSeconds() - stolenBegin;
  }
  rounds.rates.push_back(rate);
  rounds.cpu.push_back(cpu);
  rounds.stolen.push_back(stolen);
  state.counters["ops/s"] = rate;
  state.counters["cpu-s"] = cpu;
}

using ombrel::bench::exec;

void writeRaw(benchmark::State& state, int perTransaction, Rounds& rounds) {
  double rate = 0;
  double cpu = 0;
  double stolen = 0, stolenBegin = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    sqlite3* db = ombrel::bench::openRawIndex((dir.path / "bench.sqlite").string(), benchKey());
    // The op writer's commits wait for the log to reach the disk (the outbox must survive a crash): in WAL
    // mode FULL flushes the log at each commit just as the writer does.
    exec(db, "PRAGMA synchronous = FULL");
    sqlite3_stmt* apply = nullptr;
    sqlite3_stmt* newest = nullptr;
    sqlite3_stmt* outbox = nullptr;
    sqlite3_prepare_v2(db, kApply, -1, &apply, nullptr);
    sqlite3_prepare_v2(db, kNewest, -1, &newest, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO outbox (op_json, hlc, created_ms) VALUES (?, ?, ?)", -1, &outbox,
                       nullptr);
    // The same rows, made beforehand: the raw side does nothing but insert them.
    std::vector<std::string> ids, stamps, texts;
    for (int i = 0; i < kOps; ++i) {
      Hlc stamp(kNow, i % 65536, "device-1");
      auto op = storedOp(i)->copyWithHlc(stamp);
      ids.push_back(fileId(i));
      stamps.push_back(stamp.toString());
      texts.push_back(opJsonText(*op));
    }
    state.ResumeTiming();
    stolenBegin = bench::stolenSeconds();
    double cpuBegin = processCpuSeconds();
    auto begin = std::chrono::steady_clock::now();
    for (int start = 0; start < kOps; start += perTransaction) {
      exec(db, "BEGIN IMMEDIATE");
      for (int i = start; i < start + perTransaction; ++i) {
        sqlite3_bind_text(apply, 1, ids[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(apply, 2, "store-1", -1, SQLITE_STATIC);
        sqlite3_bind_int64(apply, 3, 1);
        sqlite3_bind_text(apply, 4, stamps[i].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(apply) != SQLITE_DONE) std::abort();
        sqlite3_reset(apply);
      }
      sqlite3_bind_text(newest, 1, stamps[start + perTransaction - 1].c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(newest) != SQLITE_DONE) std::abort();
      sqlite3_reset(newest);
      for (int i = start; i < start + perTransaction; ++i) {
        sqlite3_bind_text(outbox, 1, texts[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(outbox, 2, stamps[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(outbox, 3, kNow);
        if (sqlite3_step(outbox) != SQLITE_DONE) std::abort();
        sqlite3_reset(outbox);
      }
      exec(db, "COMMIT");
    }
    rate = kOps / secondsSince(begin);
    cpu = processCpuSeconds() - cpuBegin;
    stolen = bench::stolenSeconds() - stolenBegin;
    state.PauseTiming();
    sqlite3_finalize(apply);
    sqlite3_finalize(newest);
    sqlite3_finalize(outbox);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  rounds.rates.push_back(rate);
  rounds.cpu.push_back(cpu);
  rounds.stolen.push_back(stolen);
  state.counters["ops/s"] = rate;
  state.counters["cpu-s"] = cpu;
}

void BM_OpWriterOneTransactionEach(benchmark::State& state) {
  writeThroughWriter(state, 1, writerEach);
}
void BM_RawInsertsOneTransactionEach(benchmark::State& state) {
  writeRaw(state, 1, rawEach);
}
void BM_OpWriterBatches(benchmark::State& state) {
  writeThroughWriter(state, kBatch, writerBatches);
}
void BM_RawInsertsBatches(benchmark::State& state) {
  writeRaw(state, kBatch, rawBatches);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Registers `rounds` runs of each side, the writer leading in the odd rounds and the raw side in the even.
void registerRounds(const char* writerName, void (*writer)(benchmark::State&), const char* rawName,
                    void (*raw)(benchmark::State&), int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      bool writerSide = (side == 0) == (round % 2 == 0);
      std::string name =
          std::string(writerSide ? writerName : rawName) + "/round:" + std::to_string(round + 1);
      benchmark::RegisterBenchmark(name.c_str(), writerSide ? writer : raw)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

void printRatio(const char* what, const Rounds& writer, const Rounds& raw, const char* target,
                const char* cpuTarget) {
  if (writer.rates.empty() || raw.rates.empty()) return;
  std::printf("op writer / raw inserts, %s: %.2f by wall (medians of %zu and %zu rounds; rounds", what,
              median(writer.rates) / median(raw.rates), writer.rates.size(), raw.rates.size());
  for (size_t i = 0; i < writer.rates.size() && i < raw.rates.size(); ++i)
    std::printf(" %.2f", writer.rates[i] / raw.rates[i]);
  std::printf("; target >= %s)\n", target);
  // The process's CPU-seconds, every thread counted: the writer's work runs on the database thread.
  std::printf("  CPU-seconds of the process, medians: op writer %.3f, raw inserts %.3f; writer / raw %.2f",
              median(writer.cpu), median(raw.cpu), median(writer.cpu) / median(raw.cpu));
  if (cpuTarget) std::printf(" (target <= %s)", cpuTarget);
  std::printf("; rounds");
  for (size_t i = 0; i < writer.cpu.size() && i < raw.cpu.size(); ++i)
    std::printf(" %.3f/%.3f", writer.cpu[i], raw.cpu[i]);
  std::printf("\n");
  // A round the host took its cores from is slowed by more than the code.
  std::printf("  seconds taken by the host from the cores, writer's rounds");
  for (double s : writer.stolen)
    std::printf(" %.2f", s);
  std::printf(", raw rounds");
  for (double s : raw.stolen)
    std::printf(" %.2f", s);
  std::printf("; %s\n", bench::loadNow().c_str());
}

// 500 batches of 200 ops, as the push builds them.
struct Batches {
  std::vector<OpBatch> batches;
  std::vector<Bytes> bodies;
  Batches() {
    for (int b = 0; b < kBatches; ++b) {
      std::vector<OpPtr> ops;
      for (int i = 0; i < kOpsPerBatch; ++i)
        ops.push_back(storedOp(b * kOpsPerBatch + i)->copyWithHlc(Hlc(kNow + b, i, "device-1")));
      batches.push_back(OpBatch::forPush("device-1", b + 1, kNow, std::move(ops)));
      batches.back().v = 2;
      std::string text = compactJson(batches.back().toJson());
      bodies.emplace_back(text.begin(), text.end());
    }
  }
};

const Batches& batches() {
  static const Batches value;
  return value;
}

struct MemorySecrets final : DeviceSecrets {
  std::optional<Bytes> seed;
  std::optional<Bytes> readSigningSeed(const std::string&) override { return seed; }
  void writeSigningSeed(const std::string&, ByteView bytes) override {
    seed = Bytes(bytes.begin(), bytes.end());
  }
};

crypto::LibraryKeys benchKeys() {
  return crypto::LibraryKeys("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                             crypto::GuardedKey::random());
}

void BM_EncodeBatches(benchmark::State& state) {
  const auto& all = batches();
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    for (const auto& batch : all.batches)
      benchmark::DoNotOptimize(compactJson(batch.toJson()));
    encodeRate = std::max(encodeRate, kBatches / secondsSince(begin));
  }
  state.counters["batches/s"] = encodeRate;
}

void BM_SignAndSealBatches(benchmark::State& state) {
  const auto& all = batches();
  auto keys = benchKeys();
  SodiumSyncCrypto crypto(keys);
  MemorySecrets secrets;
  SodiumSyncSigning signing("device-1", secrets, true);
  auto signer = signing.signer();
  std::vector<BatchBody> bodies;
  for (int b = 0; b < kBatches; ++b)
    bodies.push_back({all.batches[b].key(), all.bodies[b]});
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(signAndSealBatches(bodies, *signer, crypto));
    signSealRate = std::max(signSealRate, kBatches / secondsSince(begin));
  }
  state.counters["batches/s"] = signSealRate;
}

void BM_RawSignAndSeal(benchmark::State& state) {
  const auto& all = batches();
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(publicKey, secretKey);
  unsigned char sealKey[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
  randombytes_buf(sealKey, sizeof sealKey);
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    // Kept like the run's own result, so both sides hold the same bytes at the end.
    std::vector<Bytes> out;
    out.reserve(kBatches);
    for (int b = 0; b < kBatches; ++b) {
      const Bytes& body = all.bodies[b];
      std::string key = all.batches[b].key();
      Bytes message = signedMessage(key, body);
      unsigned char signature[crypto_sign_BYTES];
      crypto_sign_detached(signature, nullptr, message.data(), message.size(), secretKey);
      // The same number of bytes as the signed body.
      size_t plainSize = body.size() + 97;
      Bytes sealed(1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plainSize +
                   crypto_aead_xchacha20poly1305_ietf_ABYTES);
      randombytes_buf(sealed.data() + 1, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
      Bytes plain(body.begin(), body.end());
      plain.resize(plainSize, '}');
      crypto_aead_xchacha20poly1305_ietf_encrypt(
          sealed.data() + 1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, nullptr, plain.data(),
          plain.size(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr,
          sealed.data() + 1, sealKey);
      benchmark::DoNotOptimize(signature);
      out.push_back(std::move(sealed));
    }
    benchmark::DoNotOptimize(out.data());
    rawSignSealRate = std::max(rawSignSealRate, kBatches / secondsSince(begin));
  }
  state.counters["batches/s"] = rawSignSealRate;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  // Freed memory stays with the process, so whichever side runs first does not pay the page faults the
  // other then escapes: both sides keep 500 sealed batches, and the best round of each counts.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 26);
  benchmark::Initialize(&argc, argv);
  registerRounds("BM_OpWriterOneTransactionEach", BM_OpWriterOneTransactionEach,
                 "BM_RawInsertsOneTransactionEach", BM_RawInsertsOneTransactionEach, kEachRounds);
  registerRounds("BM_OpWriterBatches", BM_OpWriterBatches, "BM_RawInsertsBatches", BM_RawInsertsBatches,
                 kBatchRounds);
  // The best of several rounds on each side: the machine may be shared.
  benchmark::RegisterBenchmark("BM_EncodeBatches", BM_EncodeBatches)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SignAndSealBatches", BM_SignAndSealBatches)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RawSignAndSeal", BM_RawSignAndSeal)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatio("one transaction each", writerEach, rawEach, "0.80", "1.30");
  printRatio(("batches of " + std::to_string(kBatch)).c_str(), writerBatches, rawBatches, "0.80", nullptr);
  if (signSealRate > 0 && rawSignSealRate > 0)
    std::printf("sign and seal / raw libsodium, %d batches of %d ops: %.2f (target >= 0.80)\n", kBatches,
                kOpsPerBatch, signSealRate / rawSignSealRate);
  if (encodeRate > 0) std::printf("batch encoding before signing: %.0f batches/s\n", encodeRate);
  return 0;
}
