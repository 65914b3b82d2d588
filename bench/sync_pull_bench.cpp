// The sync engine's share of catching up: 500 signed, sealed batches of 200 fileAdded ops pushed to a memory
// store, then pulled by another device (listing, prefetched downloads, opening, verifying and parsing, the
// cursor moved per batch) with an applier that writes nothing else; against the raw insert rate of the same
// files and membership rows in the same keyed index. The applier's own cost adds to the pull's.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "bench/sync_bench_support.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync;
using bench::CursorOnly;
using bench::fileId;
using bench::MemorySecrets;
using bench::Scratch;
using bench::Side;

constexpr int kBatches = 500;
// Not passed to the engine: main queues one flat run of ops and expects push to cut it into
// batches of this size. If the engine cut at 250, 400 batches would come out and the check after
// the pull would end the run.
constexpr int kOpsPerBatch = 200;
constexpr int kOps = kBatches * kOpsPerBatch;
constexpr int64_t kNow = 1'700'000'000'000;

double secondsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Writes two rows for each op, one file and one membership, into a database file of its own with
// the key bytes a Side uses, so the two timed runs pay for the same kind of index.
bench::Cost rawInsert(const std::filesystem::path& folder) {
  sqlite3* db =
      bench::openRawIndex((folder / "raw.sqlite").string(), db::IndexKey::fromBytes(Bytes(32, 0x5a)));
  sqlite3_stmt* file = nullptr;
  sqlite3_stmt* member = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO files (id, created_hlc, meta_hlc, meta_sealed, primary_collection_id, "
      "original_bytes, thumb_s_bytes, thumb_l_bytes, file_enc_version, blob_enc_version) VALUES "
      "(?, ?, ?, '', 'c1', 10, 1, 1, 2, 1)",
      -1, &file, nullptr);
  sqlite3_prepare_v2(
      db,
      "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc, removed) "
      "VALUES (?, 'c1', '{}', ?, 0)",
      -1, &member, nullptr);
  // Started once the index is open and both statements are prepared, so only building the strings,
  // the inserts and the commits are timed.
  bench::CostMeter meter;
  for (int b = 0; b < kBatches; ++b) {
    bench::exec(db, "BEGIN");
    for (int i = 0; i < kOpsPerBatch; ++i) {
      // Numbers run on across batches, so ids stay unique: batch 2, row 5 is file 405.
      std::string id = fileId(b * kOpsPerBatch + i);
      std::string hlc = Hlc(kNow, i, "devA").toString();
      for (sqlite3_stmt* statement : {file, member}) {
        sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, hlc.c_str(), -1, SQLITE_TRANSIENT);
        // Only the files statement has a third parameter, meta_hlc; the first two are the id and
        // the stamp in both.
        if (statement == file) sqlite3_bind_text(statement, 3, hlc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(statement);
        // A stepped statement has to be reset before its parameters can be bound again in the next
        // round.
        sqlite3_reset(statement);
      }
    }
    bench::exec(db, "COMMIT");
  }
  const bench::Cost cost = meter.stop();
  // Both statements go before the close, since sqlite3_close refuses a connection that still has
  // prepared statements.
  sqlite3_finalize(file);
  sqlite3_finalize(member);
  sqlite3_close(db);
  return cost;
}

}  // namespace

int main() {
  // Declared first so that it is destroyed last, after both Sides have closed their index files in
  // the folder.
  Scratch scratch;
  crypto::LibraryKeys keys("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random());
  storage::MemoryObjectStore store;
  MemorySecrets secrets;
  Side writer(scratch.path, "devA", keys, store, secrets);
  bench::queueFileOps(writer.db, kOps, "devA");
  auto pushBegin = std::chrono::steady_clock::now();
  // Has to finish before the reader pulls, as the store starts empty. Its time is printed but
  // stays out of the ratio.
  SyncReport pushed = writer.engine->push();
  double pushSeconds = secondsSince(pushBegin);

  Side reader(scratch.path, "devB", keys, store, secrets);
  const double stolenBefore = bench::stolenSeconds();
  bench::CostMeter pullMeter;
  SyncReport pulled = reader.engine->pull();
  const bench::Cost pull = pullMeter.stop();
  const bench::Cost raw = rawInsert(scratch.path);

  // The two counts differ in unit: pushed counts batches (500), applied counts ops (100,000). A
  // short round would make the rates below meaningless, so it ends here without a report.
  if (!pushed.ok() || !pulled.ok() || pushed.pushed != kBatches || pulled.applied != kOps) {
    std::printf("round failed: %s / %s\n", pushed.toString().c_str(), pulled.toString().c_str());
    return 1;
  }
  std::printf("push: %d batches of %d ops in %.2f s (%.0f ops/s)\n", kBatches, kOpsPerBatch, pushSeconds,
              kOps / pushSeconds);
  std::printf("pull without applying: %.2f s (%.0f ops/s); raw inserts of the same rows: %.0f ops/s\n",
              pull.wall, kOps / pull.wall, kOps / raw.wall);
  bench::RatioReport report;
  report.what = "sync pull of 500 batches of 200 ops, rate as a share of raw inserts of the same rows";
  report.ours =
      "SyncEngine::pull from the memory store (list, prefetched downloads, open, verify, parse, cursor per "
      "batch)";
  report.peer =
      "sqlite3 prepared INSERT of each file and membership row into the same keyed index, one transaction "
      "a batch of 200";
  // Both runs cover the same number of ops, so raw time over pull time is the pull's rate as a
  // share of the raw rate: 1.8 s raw against 2.0 s pulled gives 0.9, just on the goal.
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.9);
  report.ways = {{"", pull, raw}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return 0;
}
