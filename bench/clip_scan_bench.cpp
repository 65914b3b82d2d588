// The content scan: 200 cached 1600 x 1200 thumbnails through the scanner's batches (thumbnail read, JPEG
// decoding, the model worker's resampling and stand-in vision model, quantising, storing in the SQLCipher
// index) against the same steps called inline on one thread, turns taken in turn; and the candidates of one
// batch of 50 in a library of 1,000,000 files whose newest half has a vector, by the walk that goes on after
// the last batch (a new scanner's from the place the last one saved), against 5 % of the time a batch of 50
// takes through the scanner in the same run.
#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/grain_jpeg.h"
#include "bench/ratio_report.h"
#include "core_base/src/clock.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/clip_queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/clip/engine/clip_engine.h"
#include "features/clip/scan/clip_scanner.h"
#include "features/clip/scan/clip_shard.h"
#include "features/library/thumbs/decode_thumb.h"

namespace {

using namespace ombrel;
using sync::db::DbContext;
using sync::db::DbValue;
namespace bench = ombrel::bench;

constexpr int kThumbs = 200;
constexpr int kRounds = 3;
constexpr int kBatch = 50;
constexpr int kBatchesMeasured = 20;

struct BenchSigner final : sync::DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

struct NoOtherDevices final : search::ShardTrust {
  bool isRevoked(const std::string&) override { return false; }
  std::optional<Bytes> pinnedKey(const std::string&) override { return std::nullopt; }
};

std::string visionModel() {
  return std::string(OMBREL_MODEL_FIXTURES_DIR) + "/clip_vision.onnx";
}

std::string fileIdOf(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
  return id;
}

int64_t vectorRows(sync::db::LibraryDb& db) {
  return db.call([](DbContext& context) {
    int64_t n = 0;
    context.eachRow("SELECT count(*) FROM ml_clip WHERE vec IS NOT NULL", {},
                    [&](const sync::db::RowView& row) { n = row.integer(0); });
    return n;
  });
}

// The scanner over the whole library, from its start until it goes idle. The pace has the drain flag set:
// the idle step then neither flushes shards nor drops deleted files' rows, which are not the batch's work.
bench::Cost scannerRound(const std::shared_ptr<sync::db::LibraryDb>& db,
                         const std::map<std::string, Bytes>& thumbs, const ScanPace& pace,
                         std::shared_ptr<const sync::SyncCrypto> crypto) {
  ClipScannerParts parts;
  parts.db = db;
  parts.store = std::make_shared<storage::MemoryObjectStore>();
  parts.crypto = std::move(crypto);
  parts.signer = std::make_shared<BenchSigner>();
  parts.trust = std::make_shared<NoOtherDevices>();
  parts.deviceId = "bench";
  parts.embedder = "stand-in";
  parts.readThumb = [&thumbs](const std::string& fileId) -> std::optional<Bytes> {
    auto found = thumbs.find(fileId);
    if (found == thumbs.end()) return std::nullopt;
    return found->second;
  };
  parts.hasVision = [] { return true; };
  parts.openEmbedder = [](int threads) -> QCoro::Task<std::shared_ptr<ClipEmbedder>> {
    ClipWorkerStart start;
    start.visionModel = visionModel();
    start.threads = threads;
    co_return co_await ClipWorker::spawn(start);
  };
  parts.pace = [pace] { return pace; };
  auto scanner = ClipScanner::create(std::move(parts));
  QEventLoop loop;
  auto done = [&] {
    const auto phase = scanner->status().phase;
    return phase == ClipScanPhase::idle || phase == ClipScanPhase::failed || phase == ClipScanPhase::paused;
  };
  auto handle = scanner->watch([&] {
    if (done()) loop.quit();
  });
  const bench::CostMeter meter(bench::CpuOf::process);
  scanner->start();
  if (!done()) loop.exec();
  const bench::Cost cost = meter.stop();
  if (scanner->status().phase != ClipScanPhase::idle)
    std::fprintf(stderr, "the scanner ended %s\n",
                 scanner->status().message.value_or("without a message").c_str());
  scanner->stop();
  RunningWork work = scanner->work();
  work.awaitEnd(std::chrono::seconds(30));
  return cost;
}

// The same steps on the calling thread, one file after another, the engine opened alike.
bench::Cost inlineRound(sync::db::LibraryDb& db, const std::vector<std::string>& newestFirst,
                        const std::map<std::string, Bytes>& thumbs, int threads) {
  const bench::CostMeter meter(bench::CpuOf::process);
  auto engine = ClipEngine::open(std::nullopt, threads, std::nullopt, visionModel());
  for (const auto& id : newestFirst) {
    const Bytes& bytes = thumbs.at(id);
    const library::DecodedThumb decoded = library::decodeThumb(bytes);
    const auto values = engine->embedImage(decoded.rgba, decoded.width, decoded.height);
    const auto quantized = clip::quantizeVector(values);
    sync::db::storeClipVector(db, id, quantized->bytes, quantized->scale, SystemClock::instance());
  }
  engine->release();
  return meter.stop();
}

void clearVectors(sync::db::LibraryDb& db) {
  db.call([](DbContext& context) { context.execute("DELETE FROM ml_clip"); });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  const ScanPace full = kMacFullPace();
  const ScanPace pace{full.workers, full.ahead, std::chrono::milliseconds(0), true};
  crypto::LibraryKeys keys{"bench", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  auto crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);

  // 200 photos, each with its own cached large thumbnail.
  std::map<std::string, Bytes> thumbs;
  std::vector<std::string> newestFirst;
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  db->putKv(kClipSearchOnKey, "1");
  db->call([&](DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < kThumbs; ++i) {
        const std::string id = fileIdOf(i);
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', 'image', "
            "?)",
            {DbValue(id), DbValue(int64_t{1'700'000'000'000} - i * 60'000)});
        newestFirst.push_back(id);
        thumbs[id] = bench::grainJpeg(1600, 1200, i);
      }
    });
  });

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost ours, peer;
  int64_t stored = 0, storedInline = 0;
  for (int round = 0; round < kRounds; ++round) {
    clearVectors(*db);
    peer = peer + inlineRound(*db, newestFirst, thumbs, pace.workers);
    storedInline = vectorRows(*db);
    clearVectors(*db);
    ours = ours + scannerRound(db, thumbs, pace, crypto);
    stored = vectorRows(*db);
  }
  bench::RatioReport report;
  report.what =
      "200 cached 1600 x 1200 thumbnails through a scan (" + std::to_string(kRounds) + " turns each)";
  report.ours = "ClipScanner from start to idle: 4 batches of 50, " +
                std::to_string(std::min(full.ahead, 2) + 1) +
                " in preparation on the pool, the model worker on " + std::to_string(pace.workers) +
                " threads (stand-in vision model), quantising, storing";
  report.peer = "readThumb, decodeThumb, ClipEngine::embedImage on " + std::to_string(pace.workers) +
                " threads, quantizeVector, storeClipVector called inline one file after another, the engine "
                "opened alike";
  report.goal = bench::atMost(1.15);
  report.ways = {{"", ours / kRounds, peer / kRounds}};
  report.stolenBefore = stolenBefore;
  report.notes = {"vectors stored: " + std::to_string(stored) + " by the scanner, " +
                  std::to_string(storedInline) + " inline, of " + std::to_string(kThumbs)};
  bench::printRatio(report);
  const bench::Cost batch = (ours / kRounds) / double(kThumbs / kBatch);

  // The candidates: a large library whose newest half has its vector.
  sync::db::fixtures::TestIndex large;
  large->call([&](DbContext& context) {
    const Bytes vec(768, 3);
    context.transaction([&] {
      for (int i = 0; i < files; ++i) {
        const std::string id = fileIdOf(i);
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', 'image', "
            "?)",
            {DbValue(id), DbValue(int64_t{1'600'000'000'000} + i)});
        if (i >= files / 2)
          context.execute(
              "INSERT INTO ml_clip (file_id, version, vec, scale, scanned_ms, shipped) VALUES (?, 1, ?, "
              "0.004, "
              "1, 1)",
              {DbValue(id), DbValue(vec)});
      }
    });
  });
  // Each batch's files are stored as the scan stores them before the next batch is asked for.
  auto markScanned = [&](const std::vector<std::string>& ids) {
    large->call([&](DbContext& context) {
      context.transaction([&] {
        for (const auto& id : ids)
          context.execute(
              "INSERT OR IGNORE INTO ml_clip (file_id, version, vec, scale, scanned_ms) VALUES (?, 1, NULL, "
              "0, 1)",
              {DbValue(id)});
      });
    });
  };
  // The scanner that stored the newest half left the place of its last batch, the oldest of them; a new
  // scanner's first batch reads it and goes on from there, as do the batches after it.
  sync::db::saveCandidateCursor(
      *large, sync::db::kClipCursorKey,
      sync::db::CandidateCursor{int64_t{1'600'000'000'000} + files / 2, fileIdOf(files / 2)});
  bench::Cost first, resumed, fromStart;
  std::optional<sync::db::CandidateCursor> cursor;
  for (int b = 0; b <= kBatchesMeasured; ++b) {
    sync::db::CandidatePage page;
    const bench::Cost cost = bench::measure(bench::CpuOf::process, [&] {
      page = sync::db::nextClipScanCandidates(
          *large, {}, b == 0 ? sync::db::savedClipScanCursor(*large) : cursor, kBatch);
    });
    (b == 0 ? first : resumed) = (b == 0 ? first : resumed) + cost;
    cursor = page.last;
    markScanned(page.ids);
  }
  for (int b = 0; b < kBatchesMeasured; ++b) {
    sync::db::CandidatePage page;
    fromStart = fromStart + bench::measure(bench::CpuOf::process, [&] {
                  page = sync::db::clipScanCandidatesAfter(*large, {}, std::nullopt, kBatch);
                });
    markScanned(page.ids);
  }
  bench::RatioReport candidates;
  candidates.what = "candidates of one batch of 50 in " + bench::groupedCount(files) +
                    " files, the newest half with a vector";
  candidates.ours =
      "nextClipScanCandidates going on after the last batch's (capture time, id) and saving it, mean of "
      "the " +
      std::to_string(kBatchesMeasured) + " batches after a new scanner's first";
  candidates.peer = "5 % of one batch of 50 through the scanner above (a quarter of its 200)";
  candidates.goal = bench::atMost(1.0);
  candidates.ways = {
      {"", resumed / kBatchesMeasured, batch / 20.0},
      {"a new scanner's first batch, from the place the last scanner saved", first, batch / 20.0},
      {"every batch from the newest, without the resume point", fromStart / kBatchesMeasured, batch / 20.0}};
  bench::printRatio(candidates);
  return stored == kThumbs ? 0 : 1;
}
