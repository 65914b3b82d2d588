// The cleanup review's load over 100,000 source items of a watched folder, 10,000 of them removed from the
// library with their originals still on disk: from load() to the list published on the UI thread, against
// the raw facts query on a plain SQLite connection plus one lstat per removed path. The sides take turns;
// the best of each is compared. Items scale with a count as the first argument (OMBREL_BENCH_FILES too).
#include <sqlite3.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/index_files.h"
#include "features/cleanup/engine/free_space_engine.h"
#include "features/cleanup/screens/cleanup_review.h"
#include "testing/src/temp_dir.h"

namespace ombrel::cleanup_review_bench {

namespace bench = ombrel::bench;
namespace fs = std::filesystem;

constexpr int kRounds = 3;

class NoTrash final : public cleanup::LocalTrash {
 public:
  cleanup::TrashResult trash(const std::string&, const std::string&) override {
    return cleanup::TrashRefused{"bench"};
  }
  bool canWrite(const std::string&) override { return true; }
};
class OpenGate final : public cleanup::SyncGate {
 public:
  std::optional<std::string> check() override { return std::nullopt; }
};

// The facts the engine reads for a watched folder's items, as SQL text of its own.
constexpr const char* kRawFacts =
    "SELECT s.source_id, s.file_id, s.content_hash, s.backed_up_ms, f.id, f.created_hlc, f.meta_json IS NOT "
    "NULL, f.deleted_hlc, f.trashed_ms, f.content_hash, f.size_bytes, f.original_bytes, f.file_enc_version, "
    "f.pair_id, f.pair_role, f.capture_ms, f.tz_offset_min FROM source_items s LEFT JOIN files f ON f.id = "
    "s.file_id WHERE s.source_kind = 'macos_file' AND (f.id IS NULL OR (f.kind IS NULL OR f.kind IN "
    "('image', 'video', 'raw')))";

// The raw facts, and an lstat of each path whose file the library deleted: how many are still there.
int64_t rawReview(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kRawFacts, -1, &stmt, nullptr);
  int64_t here = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < 17; ++c)
      (void)sqlite3_column_text(stmt, c);
    if (sqlite3_column_type(stmt, 7) == SQLITE_NULL) continue;
    struct stat st {};
    const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode)) ++here;
  }
  sqlite3_finalize(stmt);
  return here;
}

}  // namespace ombrel::cleanup_review_bench

int main(int argc, char** argv) {
  using namespace ombrel;
  using namespace ombrel::cleanup_review_bench;
  QCoreApplication app(argc, argv);
  const int items = bench::benchFiles(argc, argv, 100'000);
  const int removed = std::max(1, items / 10);

  testing::TempDir dir;
  const fs::path root = dir / "Camera";
  for (int d = 0; d < (items + 999) / 1000; ++d)
    fs::create_directories(root / ("d" + std::to_string(d)));
  // Only the removed files' originals are needed on disk: the review looks at no other.
  for (int n = 0; n < items; n += items / removed)
    std::ofstream(root / ("d" + std::to_string(n / 1000)) / ("IMG_" + std::to_string(n) + ".jpg")) << "x";
  auto key = sync::db::IndexKey::fromBytes(Bytes(32, 0x5b));
  const std::string path = (dir / "index.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  const std::string count = std::to_string(items);
  const std::string every = std::to_string(items / removed);
  bench::exec(raw, "BEGIN");
  bench::exec(raw,
              ("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n + 1 < " + count +
               ") INSERT INTO source_items (source_kind, source_id, content_hash, file_id, backed_up_ms) "
               "SELECT 'macos_file', '" +
               root.string() + "/d' || (n / 1000) || '/IMG_' || n || '.jpg', 'h' || n, 'f' || n, 5 FROM c")
                  .c_str());
  // Every file in the library, one in ten of them deleted there.
  bench::exec(raw,
              ("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n + 1 < " + count +
               ") INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, content_hash, size_bytes, "
               "deleted_hlc) SELECT 'f' || n, 'h1', '{}', 'image', 1000 + n, 'h' || n, 1, CASE WHEN n % " +
               every + " = 0 THEN 'h2' END FROM c")
                  .c_str());
  bench::exec(raw, "COMMIT");

  auto db = std::make_shared<sync::db::LibraryDb>(path, sync::db::indexOpenHook(key));
  cleanup::FreeEngineParts parts;
  parts.db = db;
  parts.trash = std::make_shared<NoTrash>();
  parts.gate = std::make_shared<OpenGate>();
  auto engine = std::make_shared<const cleanup::FreeSpaceEngine>(parts);
  const std::vector<library::OriginalsFolder> folders{{"camera", root.string(), true}};

  size_t listed = 0;
  bool loaded = true;
  auto ours = [&] {
    cleanup::CleanupReview review(
        cleanup::CleanupReview::Parts{.unlocked = [] { return true; },
                                      .engine = [engine] { return cleanup::reviewRunnerOf(engine); },
                                      .folders = [folders] { return folders; }});
    // The loop sleeps until the list is published: processEvents with a time limit drops
    // WaitForMoreEvents and would spin, charging our side a core's worth of polling.
    QEventLoop wait;
    QObject::connect(&review, &cleanup::CleanupReview::stateChanged, &wait, [&] {
      if (review.state().phase == cleanup::ReviewPhase::review) wait.quit();
    });
    QTimer::singleShot(std::chrono::minutes(5), &wait, &QEventLoop::quit);
    auto task = review.load();
    if (review.state().phase != cleanup::ReviewPhase::review) wait.exec();
    loaded = loaded && review.state().phase == cleanup::ReviewPhase::review;
    listed = review.state().items.size();
  };
  int64_t peerHere = 0;
  auto peer = [&] { peerHere = rawReview(raw); };
  // Once each first, so both read a warm page cache.
  ours();
  peer();
  const double stolen = bench::stolenSeconds();
  const double before = bench::residentMb();
  bench::resetPeak();
  bench::Way way{"", {1e9, 1e9}, {1e9, 1e9}};
  for (int round = 0; round < kRounds; ++round) {
    const bench::Cost a = bench::measure(bench::CpuOf::process, ours);
    const bench::Cost b = bench::measure(bench::CpuOf::process, peer);
    if (a.wall < way.ours.wall) way.ours = a;
    if (b.wall < way.peer.wall) way.peer = b;
  }
  bench::RatioReport report;
  report.what = "the cleanup review's load over " + bench::groupedCount(items) + " source items, " +
                bench::groupedCount(removed) + " of them removed (best of 3, in turns)";
  report.ours =
      "CleanupReview::load to the published list: listRemoved (facts, queue states, pairs, rules), "
      "MacOriginals::check (lstat of each), the split";
  report.peer = "the raw facts query on a plain SQLite connection, plus one lstat per removed path";
  report.goal = bench::atMost(1.5);
  report.ways = {way};
  report.stolenBefore = stolen;
  report.notes.push_back("listed: ours " + std::to_string(listed) + ", peer found " +
                         std::to_string(peerHere) +
                         (loaded ? "" : "; UNEXPECTED: a load did not finish in 5 minutes"));
  char line[160];
  std::snprintf(line, sizeof line, "resident memory above the rounds' start: %.0f MiB",
                bench::peakMb() - before);
  report.notes.push_back(line);
  // Where our side's time goes: the engine's list alone, on this thread, best of the rounds.
  bench::Cost list{1e9, 1e9};
  size_t listedByEngine = 0;
  for (int round = 0; round < kRounds; ++round) {
    const bench::Cost cost =
        bench::measure(bench::CpuOf::process, [&] { listedByEngine = engine->listRemoved().size(); });
    if (cost.wall < list.wall) list = cost;
  }
  std::snprintf(line, sizeof line,
                "of which FreeSpaceEngine::listRemoved alone: %.3f s wall, %.3f CPU-s (%zu items)", list.wall,
                list.cpu, listedByEngine);
  report.notes.push_back(line);
  bench::printRatio(report);
  sqlite3_close(raw);
  return loaded && listed == size_t(removed) && peerHere == removed ? 0 : 1;
}
