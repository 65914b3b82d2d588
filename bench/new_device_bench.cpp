// A new device joining a library of 100,000 files (another size from the first argument or
// OMBREL_BENCH_FILES) on the S3 stand-in: a first device's snapshot of every file plus a tail of 50 op
// batches of 200 new files it pushed after it. The second device's first pull is timed to its first screen
// (35 cells of the grid query, each cell's small thumbnail fetched, opened and cached by the app's fetcher)
// and to every file indexed (metadata opened), against reading and opening every snapshot object from the
// same store plus raw prepared inserts of the same file and membership rows into the same kind of keyed
// index. The first device's files are made through the replicator in batches of an older device, which the
// snapshot covers.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_grid_query.h"
#include "bench/raw_index.h"
#include "bench/sync_bench_support.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/replicator/replicator.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/thumbs/thumb_fetcher.h"
#include "features/library/thumbs/thumb_opener.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync;
using bench::fileId;
using bench::kSyncBenchNow;
using Steady = std::chrono::steady_clock;

constexpr int kOpsPerBatch = 200;
constexpr int kTailBatches = 50;
constexpr int kScreenCells = 35;  // the grid bench's first screen at 1200 x 800
constexpr int kThumbsStored = 200;
// The older device's ops are stamped within the hour before the tail, as a library in use is: with stamps
// from 1970 the snapshot looked years old, and the new device wrote a snapshot of its own as its pull ended,
// which the catch-up's time and memory counted.
constexpr int64_t kOldOpsFrom = kSyncBenchNow - 3'000'000;

double secondsSince(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// What every file of this library shares: one album, one file key (wrapped once: the reader unwraps it
// for each row all the same), metadata sealed for each file under its own name.
struct Library {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  SodiumSyncCrypto crypto{keys};
  crypto::GuardedKey albumKey = crypto::GuardedKey::random();
  crypto::GuardedKey fileKey = crypto::GuardedKey::random();
  Json fileKeyWrapped = crypto.wrapJson(fileKey, albumKey);

  std::shared_ptr<CollectionCreated> album(const std::string& device) const {
    auto op = std::make_shared<CollectionCreated>();
    op->hlc = Hlc(kOldOpsFrom - 1, 0, device);
    op->collectionId = "album";
    op->collectionKind = "album";
    op->collectionKeyByMasterKey = crypto.wrapJson(albumKey, keys.masterKey());
    return op;
  }
  // File n: the lower n, the newer its capture.
  std::shared_ptr<FileAdded> file(int n, const Hlc& stamp) const {
    auto op = std::make_shared<FileAdded>();
    op->hlc = stamp;
    op->fileId = fileId(n);
    op->collectionId = "album";
    op->fileKeyByCollectionKey = fileKeyWrapped;
    std::string meta = R"({"v":1,"fileName":"IMG_)" + std::to_string(n) +
                       R"(.jpg","mime":"image/jpeg","kind":"image","sizeBytes":2400000,"width":4032,)"
                       R"("height":3024,"captureMs":)" +
                       std::to_string(kSyncBenchNow - int64_t{n} * 600'000) + R"(,"tzOffsetMin":60})";
    op->meta = base64Encode(
        crypto::sealBlob(Bytes(meta.begin(), meta.end()), fileKey, "files/" + op->fileId + "/meta"));
    op->originalBytes = 2'400'000;
    return op;
  }
};

// A device of its own over the store, its batches applied by the index replicator.
struct Device {
  Device(const std::filesystem::path& folder, const std::string& id, Library& lib,
         storage::ObjectStore& store, bench::MemorySecrets& secrets)
      : db((folder / (id + ".sqlite")).string(), db::indexOpenHook(db::IndexKey::fromBytes(Bytes(32, 0x5a)))),
        crypto(lib.keys),
        clock(id, [] { return kSyncBenchNow; }),
        replicator(db, crypto),
        signing(id, secrets, true) {
    SyncEngineParts parts;
    parts.db = &db;
    parts.store = &store;
    parts.crypto = &crypto;
    parts.deviceId = id;
    parts.clock = &clock;
    parts.replicator = &replicator;
    parts.signing = &signing;
    parts.nowMs = [] { return kSyncBenchNow; };
    parts.steps = SyncEngine::wiredSteps();
    engine = std::make_unique<SyncEngine>(std::move(parts));
  }
  db::LibraryDb db;
  SodiumSyncCrypto crypto;
  HlcClock clock;
  IndexReplicator replicator;
  SodiumSyncSigning signing;
  std::unique_ptr<SyncEngine> engine;
};

int64_t countOf(db::LibraryDb& db, const std::string& sql) {
  return db.call(
      [&](db::DbContext& context) { return std::get<int64_t>(context.select(sql).front().at(0)); });
}

// The peer's inserts: each file and its membership, prepared, 5,000 files a transaction.
bench::Cost rawInsert(const std::string& path, const Library& lib, int files) {
  sqlite3* raw = bench::openRawIndex(path, db::IndexKey::fromBytes(Bytes(32, 0x5a)));
  sqlite3_stmt* file = nullptr;
  sqlite3_stmt* member = nullptr;
  sqlite3_prepare_v2(
      raw,
      "INSERT OR IGNORE INTO files (id, created_hlc, meta_sealed, meta_hlc, primary_collection_id, "
      "original_bytes) VALUES (?, ?, ?, ?, 'album', 2400000)",
      -1, &file, nullptr);
  sqlite3_prepare_v2(
      raw,
      "INSERT OR IGNORE INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc, "
      "removed) VALUES (?, 'album', ?, ?, 0)",
      -1, &member, nullptr);
  const std::string wrapped = compactJson(lib.fileKeyWrapped);
  // Sealed metadata of a real row's size, made before the clock starts.
  const std::string meta = lib.file(0, Hlc(1, 0, "x"))->meta;
  bench::CostMeter meter;
  for (int i = 0; i < files; ++i) {
    if (i % 5000 == 0) bench::exec(raw, "BEGIN");
    const std::string id = fileId(i);
    const std::string stamp = Hlc(kOldOpsFrom + i, i & 0xFFFF, "dev-old").toString();
    sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 2, stamp.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 3, meta.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(file, 4, stamp.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(file);
    sqlite3_reset(file);
    sqlite3_bind_text(member, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(member, 2, wrapped.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(member, 3, stamp.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(member);
    sqlite3_reset(member);
    if (i % 5000 == 4999 || i == files - 1) bench::exec(raw, "COMMIT");
  }
  sqlite3_finalize(file);
  sqlite3_finalize(member);
  const bench::Cost cost = meter.stop();
  sqlite3_close(raw);
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  ::setlinebuf(stdout);
  const int files = bench::benchFiles(argc, argv, 100'000);
  const int snapshotFiles = std::max(kOpsPerBatch, files - kTailBatches * kOpsPerBatch);
  const int batches = snapshotFiles / kOpsPerBatch;
  const int total = batches * kOpsPerBatch + kTailBatches * kOpsPerBatch;
  testing::TempDir scratch;
  testing::S3StandIn server;
  storage::S3ObjectStore store(storage::S3Config(
      *storage::parseUrl(server.endpoint()), server.options().region, server.options().bucket,
      server.options().accessKey, server.options().secretKey, std::nullopt, true, true));
  Library lib;
  bench::MemorySecrets secrets;

  // The first device: every file through the replicator as an older device's batches, its snapshot, then
  // a tail of its own new files pushed after it, each with its small thumbnail for the newest.
  Device first(scratch.path(), "devA", lib, store, secrets);
  const auto buildStart = Steady::now();
  {
    OpBatch opening;
    opening.deviceId = "dev-old";
    opening.seq = 0;
    opening.ops.push_back(lib.album("dev-old"));
    first.replicator.applyBatch(opening, opBatchKey("dev-old", 0));
    for (int b = 0; b < batches; ++b) {
      OpBatch batch;
      batch.deviceId = "dev-old";
      batch.seq = b + 1;
      for (int i = 0; i < kOpsPerBatch; ++i) {
        const int n = kTailBatches * kOpsPerBatch + b * kOpsPerBatch + i;
        batch.ops.push_back(lib.file(n, Hlc(kOldOpsFrom + n, n & 0xFFFF, "dev-old")));
      }
      first.replicator.applyBatch(batch, opBatchKey("dev-old", batch.seq));
    }
  }
  auto written = first.engine->writeSnapshot();
  if (!written) {
    std::fprintf(stderr, "the first device wrote no snapshot\n");
    return 1;
  }
  first.db.call([&](db::DbContext& context) {
    context.transaction([&] {
      for (int n = 0; n < kTailBatches * kOpsPerBatch; ++n) {
        auto op = lib.file(n, Hlc(kSyncBenchNow - 1'000'000 + n, 0, "devA"));
        context.execute("INSERT INTO outbox (op_json, hlc, created_ms) VALUES (?, ?, 0)",
                        {db::DbValue(opJsonText(*op)), db::DbValue(op->hlc.toString())});
      }
    });
  });
  SyncReport pushed = first.engine->push();
  {
    const Bytes picture(20'000, 0x42);
    // The newest files of the snapshot, which fill the screen while it loads, and the tail's.
    for (int first : {kTailBatches * kOpsPerBatch, 0})
      for (int n = first; n < first + kThumbsStored; ++n) {
        const auto key = library::thumbObjectKey(fileId(n), ThumbKind::small);
        server.store().put(key, crypto::sealBlob(picture, lib.fileKey, key));
      }
  }
  int64_t sealedBytes = 0;
  for (const auto& object : listAllObjects(server.store(), "snapshots/"))
    sealedBytes += object.size;
  std::printf(
      "first device: %s files in %.1f s, snapshot of %lld chunks (%.1f MB sealed), %d tail batches pushed\n",
      bench::groupedCount(total).c_str(), secondsSince(buildStart), static_cast<long long>(written->chunks),
      static_cast<double>(sealedBytes) / 1e6, static_cast<int>(pushed.pushed));

  // The second device joins: one pull loads the snapshot, then the tail.
  Device second(scratch.path(), "devB", lib, store, secrets);
  testing::TempDir cacheDir;
  library::ThumbCache cache(cacheDir.path(), library::kDefaultCacheLimitBytes);
  library::ThumbOpener opener(second.db, second.crypto);
  library::ThumbFetcher fetcher(store, cache, opener);
  // The screen queries and fetches beside the load, as the app's grid does: once enough files are indexed
  // for a screen, and again at a later report if the query still found fewer.
  std::mutex screenMutex;
  std::future<double> firstScreen;  // seconds from the join to the last thumbnail, or below 0: not yet
  double screenSeconds = -1;
  Steady::time_point joined;
  auto showScreen = [&]() -> double {
    auto rows = second.db.call([](db::DbContext& context) {
      return db::decodeGridRows(db::selectPackedGrid(context, bench::kRawTimelineGridSql));
    });
    if (static_cast<int>(rows.size()) < kScreenCells) return -1;
    std::vector<std::shared_future<library::ThumbBytes>> thumbs;
    for (int i = 0; i < kScreenCells; ++i)
      thumbs.push_back(fetcher.thumb(rows[i].id, ThumbKind::small));
    for (auto& thumb : thumbs)
      if (!thumb.get()) return -1;
    return secondsSince(joined);
  };
  int64_t triedAtPart = -1;
  second.engine->setOnProgress([&](const SyncProgress& progress) {
    std::lock_guard lock(screenMutex);
    if (screenSeconds >= 0 || progress.photosLoaded < kScreenCells) return;
    // At most one try for each chunk the load takes in.
    if (progress.snapshotPart == triedAtPart) return;
    triedAtPart = progress.snapshotPart;
    if (firstScreen.valid()) {
      if (firstScreen.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
      screenSeconds = firstScreen.get();
      if (screenSeconds >= 0) return;
    }
    firstScreen = std::async(std::launch::async, showScreen);
  });
  const double stolenBefore = bench::stolenSeconds();
  const double beforeMb = bench::residentMb();
  const std::string beforeKinds = bench::residentKinds();
  const double beforeHeap = bench::heapInUseMb();
  const bool peakReset = bench::resetPeak();
  joined = Steady::now();
  bench::CostMeter joinMeter;
  SyncReport pulled = second.engine->pull();
  const bench::Cost join = joinMeter.stop();
  const double joinPeakMb = bench::peakMb();
  const std::string afterKinds = bench::residentKinds();
  const double afterHeap = bench::heapInUseMb();
  {
    std::lock_guard lock(screenMutex);
    if (screenSeconds < 0 && firstScreen.valid()) screenSeconds = firstScreen.get();
  }
  const int64_t indexed =
      countOf(second.db, "SELECT COUNT(*) FROM files WHERE meta_json IS NOT NULL AND created_hlc <> ''");

  // The peer: every snapshot object read and opened from the same store, then the rows inserted raw.
  bench::CostMeter readMeter;
  for (const auto& object : listAllObjects(store, "snapshots/"))
    (void)lib.crypto.openOpLog(store.get(object.key, std::nullopt, std::nullopt), object.key);
  const bench::Cost read = readMeter.stop();
  const bench::Cost inserts = rawInsert((scratch.path() / "raw.sqlite").string(), lib, total);

  std::printf("join to the first screen's %d thumbnails: %.2f s (goal < 10 s)\n", kScreenCells,
              screenSeconds);
  std::printf("join to every file indexed (%lld of %d, metadata opened): %.1f s (goal < 600 s); %s\n",
              static_cast<long long>(indexed), total, join.wall, pulled.toString().c_str());
  const int64_t ownSnapshots =
      static_cast<int64_t>(listAllObjects(server.store(), "snapshots/").size()) - (written->chunks + 1);
  std::printf("snapshot objects the new device wrote during its pull: %lld\n",
              static_cast<long long>(ownSnapshots));
  bench::RatioReport report;
  report.what = "a new device's catch-up on " + bench::groupedCount(total) +
                " files, its time over reading the snapshot and inserting its rows raw";
  report.ours =
      "SyncEngine::pull on a blank index from the S3 stand-in: snapshot load, metadata opened, tail pulled";
  report.peer =
      "S3ObjectStore::get and openOpLog of every snapshot object, then sqlite3 prepared INSERT OR IGNORE of "
      "each "
      "file and membership row, 5,000 files a transaction";
  report.ways = {{"", join, read + inserts}};
  report.stolenBefore = stolenBefore;
  char held[200];
  std::snprintf(held, sizeof held,
                "the join added %.1f MB at its peak to the %.1f MB held before it (the stand-in's "
                "objects and the first device)%s",
                joinPeakMb - beforeMb, beforeMb, peakReset ? "" : "; the peak could not be reset");
  report.notes.push_back(held);
  report.notes.push_back("resident before the join: " + beforeKinds + "; after it: " + afterKinds);
  std::snprintf(held, sizeof held, "heap in use before the join %.1f MB, after it %.1f MB", beforeHeap,
                afterHeap);
  report.notes.push_back(held);
  report.peakMb = joinPeakMb;
  report.peakOf = "the process during the join";
  bench::printRatio(report);
  return indexed == total && screenSeconds >= 0 ? 0 : 1;
}
