// Pulled batches applied through the replicator (500 batches of 200 new files, metadata opened on the way)
// against raw prepared inserts of the same rows in the same keyed index, one transaction per batch.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/replicator/replicator.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync;
using namespace ombrel::sync::db;

// Set once in main, before the first library() call builds the batches from it. Both ops/s
// counters multiply by it afterwards, so a later change would no longer match the batches applied.
int kBatches = 500;  // 100,000 files; another size from the first argument or OMBREL_BENCH_FILES
constexpr int kOpsPerBatch = 200;

// Each side's cost over its one run.
ombrel::bench::Cost replicatorCost, rawCost;

// A fresh directory in shared memory for one run's index, so neither side waits for a disk. The
// pid keeps processes apart, the counter the runs within one process.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    static int counter = 0;
    path = std::filesystem::path("/dev/shm") /
           ("ombrel-replicator-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string fileId(int i) {
  // The fixed part takes 24 characters and the number is padded to 12, so 36 and the terminator
  // fit in 40: 7 gives 00000000-0000-4000-8000-000000000007.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
  return text;
}

// One library's pulled log: an album, then batches of new files sealed as the upload pipeline seals them.
struct Library {
  // Members are initialised in declaration order, so keys has to stay above crypto, which is built
  // from it.
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  SodiumSyncCrypto crypto{keys};
  crypto::GuardedKey albumKey = crypto::GuardedKey::random();
  std::shared_ptr<CollectionCreated> album = std::make_shared<CollectionCreated>();
  std::vector<OpBatch> batches;

  Library() {
    album->hlc = Hlc(1'000'000, 0, "dev-b");
    album->collectionId = "album";
    album->collectionKind = "album";
    // The keys form a chain: the master key wraps the album key, the album key wraps each file
    // key, and the file key seals that file's metadata.
    album->collectionKeyByMasterKey = crypto.wrapJson(albumKey, keys.masterKey());
    int counter = 1;
    for (int b = 0; b < kBatches; ++b) {
      OpBatch batch;
      batch.deviceId = "dev-b";
      batch.seq = b + 1;
      for (int i = 0; i < kOpsPerBatch; ++i) {
        // A number unique over the whole log: batch 2, position 5 gives 2 * 200 + 5 = 405.
        int n = b * kOpsPerBatch + i;
        auto op = std::make_shared<FileAdded>();
        // The counter is cut to 16 bits and wraps to 0 at the 65,536th file. The first argument
        // grows by one a file, so the stamps still differ, and they all come after the album's
        // 1,000,000.
        op->hlc = Hlc(1'000'001 + n, counter++ & 0xFFFF, "dev-b");
        op->fileId = fileId(n);
        op->collectionId = "album";
        auto fileKey = crypto::GuardedKey::random();
        op->fileKeyByCollectionKey = crypto.wrapJson(fileKey, albumKey);
        // Kind, width, height and capture time are the same constants BM_RawInserts binds. Change
        // them in both places, or the two sides no longer write the same values.
        std::string meta =
            R"({"v":1,"fileName":"IMG_)" + std::to_string(n) +
            R"(.jpg","mime":"image/jpeg","kind":"image","sizeBytes":2400000,"width":4032,)"
            R"("height":3024,"captureMs":1700000000000,"tzOffsetMin":60,"lat":48.8,"lon":2.3})";
        op->meta = base64Encode(
            crypto::sealBlob(Bytes(meta.begin(), meta.end()), fileKey, "files/" + op->fileId + "/meta"));
        op->originalBytes = 2'400'000;
        batch.ops.push_back(op);
      }
      batches.push_back(std::move(batch));
    }
  }
};

Library& library() {
  // Built on the first call, so after main has run sodium_init and set kBatches; a namespace-scope
  // object would be built before both. The two benchmarks share the one log.
  static Library shared;
  return shared;
}

// The catch-up's own peak and what the process held before it (the pulled batches among it).
double replicatorBeforeMb = 0;
double replicatorPeakMb = 0;

void BM_ReplicatorBatches(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    state.PauseTiming();
    // Declared before db so that it is destroyed after it: the index closes before its directory
    // goes. That teardown runs with the benchmark's timer on, but outside the meter the ratio is
    // taken from.
    ScratchDir dir;
    LibraryDb db((dir.path / "bench.sqlite").string(), indexOpenHook(IndexKey::fromBytes(Bytes(32, 0x5a))));
    IndexReplicator replicator(db, lib.crypto);
    // The album goes in untimed and ahead of the files, since every file op names it as its
    // collection. Its key ends in zeros, while the batches count from 1.
    OpBatch first;
    first.deviceId = "dev-b";
    first.ops.push_back(lib.album);
    replicator.applyBatch(first, "ops/dev-b/000000000000");
    // Reset only after the set-up, so the peak read at the end belongs to the catch-up and not to
    // building the log or opening the index.
    ombrel::bench::resetPeak();
    replicatorBeforeMb = ombrel::bench::residentMb();
    state.ResumeTiming();
    ombrel::bench::CostMeter meter;
    for (const auto& batch : lib.batches)
      replicator.applyBatch(batch, opBatchKey("dev-b", batch.seq));
    replicatorCost = meter.stop();
    replicatorPeakMb = ombrel::bench::peakMb();
  }
  state.counters["ops/s"] = kBatches * kOpsPerBatch / replicatorCost.wall;
}

void BM_RawInserts(benchmark::State& state) {
  Library& lib = library();
  using ombrel::bench::exec;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    sqlite3* db = ombrel::bench::openRawIndex((dir.path / "bench.sqlite").string(),
                                              IndexKey::fromBytes(Bytes(32, 0x5a)));
    // Both statements are prepared once, outside the timing, and reused for every row.
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO files (id, created_hlc, meta_hlc, meta_sealed, primary_collection_id, "
        "original_bytes, meta_json, capture_ms, kind, width, height) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?)",
        -1, &file, nullptr);
    sqlite3_prepare_v2(
        db,
        "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc, removed) "
        "VALUES (?, ?, ?, ?, 0)",
        -1, &member, nullptr);
    state.ResumeTiming();
    ombrel::bench::CostMeter meter;
    for (const auto& batch : lib.batches) {
      exec(db, "BEGIN IMMEDIATE");
      for (const auto& op : batch.ops) {
        // The unchecked cast holds because Library puts nothing but FileAdded into its batches;
        // the album op is kept apart in lib.album.
        const auto& added = static_cast<const FileAdded&>(*op);
        std::string hlc = added.hlc.toString();
        std::string key = added.fileKeyByCollectionKey.dump();
        // SQLITE_TRANSIENT has SQLite copy the text at once; SQLITE_STATIC is kept for literals,
        // which outlive the statement.
        sqlite3_bind_text(file, 1, added.fileId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(file, 2, hlc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(file, 3, hlc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(file, 4, added.meta.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(file, 5, "album", -1, SQLITE_STATIC);
        sqlite3_bind_int64(file, 6, added.originalBytes);
        // The raw side opens no metadata and stores an empty object in its place, so that work
        // weighs on the replicator alone.
        sqlite3_bind_text(file, 7, "{}", -1, SQLITE_STATIC);
        sqlite3_bind_int64(file, 8, 1'700'000'000'000);
        sqlite3_bind_text(file, 9, "image", -1, SQLITE_STATIC);
        sqlite3_bind_int64(file, 10, 4032);
        sqlite3_bind_int64(file, 11, 3024);
        if (sqlite3_step(file) != SQLITE_DONE) std::abort();
        // A stepped statement refuses new bindings until it is reset, and the bind results are not
        // looked at here.
        sqlite3_reset(file);
        sqlite3_bind_text(member, 1, added.fileId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 2, "album", -1, SQLITE_STATIC);
        sqlite3_bind_text(member, 3, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 4, hlc.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(member) != SQLITE_DONE) std::abort();
        sqlite3_reset(member);
      }
      exec(db, "COMMIT");
    }
    rawCost = meter.stop();
    // Statements are finalized first, since sqlite3_close refuses a connection that still has
    // some.
    sqlite3_finalize(file);
    sqlite3_finalize(member);
    sqlite3_close(db);
  }
  state.counters["ops/s"] = kBatches * kOpsPerBatch / rawCost.wall;
}

// One iteration each, because the costs are assigned and not summed: with more, only the last
// would reach the report.
BENCHMARK(BM_ReplicatorBatches)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  // Files become whole batches, rounded down but at least one: 1,050 files give 5 batches, 150
  // give 1. This has to come before the benchmarks run.
  kBatches = std::max(1, ombrel::bench::benchFiles(argc, argv, kBatches * kOpsPerBatch) / kOpsPerBatch);
  benchmark::Initialize(&argc, argv);
  const double stolenBefore = ombrel::bench::stolenSeconds();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter can leave one side unrun, and then there is no ratio to print.
  if (replicatorCost.wall > 0 && rawCost.wall > 0) {
    ombrel::bench::RatioReport report;
    report.what = "replicator catch-up, " + ombrel::bench::groupedCount(kBatches) +
                  " batches of 200 new files, rate as a share of raw inserts";
    report.ours = "IndexReplicator::applyBatch of each pulled batch (metadata opened, rows written)";
    report.peer =
        "sqlite3 prepared INSERT of each file and membership row into the same keyed index, BEGIN IMMEDIATE "
        "... COMMIT a batch";
    // Both sides write the same number of files, so raw time over replicator time is the share of
    // the raw rate: 1 s against 2.5 s is 0.40, above the goal of 0.30.
    report.ratioOf = ombrel::bench::RatioOf::peerOverOurs;
    report.goal = ombrel::bench::atLeast(0.30);
    report.ways = {{"", replicatorCost, rawCost}};
    report.stolenBefore = stolenBefore;
    char note[160];
    std::snprintf(note, sizeof note, "the catch-up's peak %.1f MB over the %.1f MB resident before it",
                  replicatorPeakMb - replicatorBeforeMb, replicatorBeforeMb);
    report.notes.push_back(note);
    report.peakMb = replicatorPeakMb;
    report.peakOf = "the process during the catch-up alone";
    ombrel::bench::printRatio(report);
  }
  return 0;
}
