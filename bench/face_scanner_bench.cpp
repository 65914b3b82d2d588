// The face scan's throughput: files from cached thumbnails through the whole scanner (index reads,
// decoding, the worker pool, placing, saving) at full pace with a fixed-cost fake engine, against the
// fake's calls alone on the same pixels from as many threads as the pace has workers. Also how many
// decoded pictures were held at once, against the pace's workers + ahead. Size: OMBREL_BENCH_FILES or the
// first argument (5,000 by default).

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <atomic>
#include <mutex>
#include <thread>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_base/src/large_buffers.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/people/scan/face_scanner.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
using namespace std::chrono_literals;

constexpr auto kPictureCost = 10ms;

// The pictures decoded and not yet let go by the engine.
struct Held {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void add() {
    const int held = ++now;
    int seen = most.load();
    while (held > seen && !most.compare_exchange_weak(seen, held)) {
    }
  }
};

// Reads every page of the picture once, then sleeps its fixed cost, as a run in the runtime's threads would.
class FixedCostFinder : public people::FaceFinder {
 public:
  explicit FixedCostFinder(Held* held) : held_(held) {}
  std::vector<people::FaceResult> findFaces(ByteView rgba, int, int) override {
    unsigned sum = 0;
    for (size_t i = 0; i < rgba.size(); i += 4096)
      sum += rgba[i];
    std::this_thread::sleep_for(kPictureCost);
    if (held_) --held_->now;
    return {people::FaceResult{0.25, 0.25, 0.2, 0.2, 0.5 + (sum % 2) * 1e-9, {1, 0, 0, 0}}};
  }
  void terminate() override {}

 private:
  Held* held_;
};

Bytes thumbnailJpeg() {
  QImage image(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  // As the host does first thing: decoded pictures come from the heap, not from fresh pages each.
  setSteadyAllocatorThresholds();
  QCoreApplication app(argc, argv);
  const int files = bench::benchFiles(argc, argv, 5000);
  const ScanPace pace = kMacFullPace();
  const Bytes jpeg = thumbnailJpeg();
  if (jpeg.empty()) {
    std::fprintf(stderr, "no JPEG writer\n");
    return 1;
  }
  const library::DecodedThumb pixels = library::decodeThumb(jpeg);
  const double stolenBefore = bench::stolenSeconds();

  // Peer: the engine's calls alone, on the same pixels, from as many threads as the pace has workers.
  std::atomic<int> next{0};
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < pace.workers; ++t)
      threads.emplace_back([&] {
        FixedCostFinder finder(nullptr);
        while (next.fetch_add(1) < files)
          finder.findFaces(pixels.rgba, pixels.width, pixels.height);
      });
    for (auto& thread : threads)
      thread.join();
  });

  // Ours: the scanner over a real index with every thumbnail in the cache.
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  // Grouped before: no regroup comes due during the run.
  db->putKv(people::kFaceGroupVersionKey, "1");
  db->putKv(people::kFaceGroupFacesKey, std::to_string(files * 10));
  testing::TempDir cacheDir;
  auto cache = std::make_shared<library::ThumbCache>(cacheDir.path(), int64_t{1} << 32);
  index.db->call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < files; ++i)
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', 'image', "
            "?)",
            {sync::db::DbValue("f" + std::to_string(i)), sync::db::DbValue(int64_t{1'000'000} - i)});
    });
  });
  for (int i = 0; i < files; ++i)
    cache->put("f" + std::to_string(i), ThumbKind::large, jpeg);
  Held held;
  people::FaceScannerParts parts;
  crypto::LibraryKeys keys{"bench", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  parts.db = db;
  parts.store = std::make_shared<storage::MemoryObjectStore>();
  parts.crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  parts.thumbCache = cache;
  parts.deviceId = "bench";
  parts.pace = [pace] { return pace; };
  parts.readModels = [] { return std::pair(Bytes{1}, Bytes{2}); };
  parts.opener = [&held](Bytes, Bytes, int) { return std::make_unique<FixedCostFinder>(&held); };
  parts.decode = [&held](ByteView bytes) {
    auto decoded = library::decodeThumb(bytes);
    held.add();
    return decoded;
  };
  auto scanner = people::FaceScanner::create(std::move(parts));
  int64_t scanned = 0;
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    scanner->start();
    while (scanner->status().phase != FaceScanPhase::idle && scanner->status().phase != FaceScanPhase::failed)
      ombrel::testing::awaitEvents(50);
  });
  scanned = db->call([](sync::db::DbContext& context) {
    return sync::db::convertInteger(context.select("SELECT count(*) AS n FROM faces").front()["n"], "n");
  });
  const bool failed = scanner->status().phase == FaceScanPhase::failed;
  scanner->stop();
  QDeadlineTimer deadline(10s);
  while (scanner->running() && !deadline.hasExpired())
    ombrel::testing::awaitEvents(50);

  bench::RatioReport report;
  report.what = bench::groupedCount(files) +
                " files from cached 640 x 480 thumbnails, throughput as a share of "
                "the engine's calls alone";
  report.ours = "FaceScanner at full pace (" + std::to_string(pace.workers) + " workers, " +
                std::to_string(pace.ahead) +
                " ahead) over a SQLCipher index: cache reads, JPEG decoding, the pool, placing on the first "
                "worker, saving; a fixed-cost fake engine (10 ms a picture)";
  report.peer = std::to_string(pace.workers) +
                " threads calling the same fake engine directly on the same decoded pixels";
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.9);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  const int allowed = pace.workers + pace.ahead;
  report.notes = {bench::groupedCount(scanned) + " faces saved" + (failed ? " (the scan FAILED)" : ""),
                  "decoded pictures held at once: " + std::to_string(held.most.load()) +
                      " against workers + "
                      "ahead " +
                      std::to_string(allowed) + " (" + (held.most.load() <= allowed ? "within" : "MISSED") +
                      ")"};
  bench::printRatio(report);
  return scanned == files && !failed ? 0 : 1;
}
