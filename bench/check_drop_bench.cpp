// Check files on 10,000 dropped files of 200 KB in 100 folders: from CheckFilesController::check to the
// published results (the walk, the engine's hash and content decision of each file, the book), against
// `b2sum -l 256` of the same files plus one raw content query of each hash on a plain SQLite connection.
// Half of the files are in the library's trash and half not in the library at all, so neither side reads a
// store. The index holds 100,000 other files besides. The sides take turns; the best of each is compared.
// Files scale with a count as the first argument (OMBREL_BENCH_FILES too).
#include <sodium.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_base/src/bytes.h"
#include "features/cleanup/engine/free_space_engine.h"
#include "features/cleanup/screens/check_files_controller.h"
#include "testing/src/temp_dir.h"

namespace ombrel::check_drop_bench {

namespace bench = ombrel::bench;
namespace fs = std::filesystem;

constexpr int kRounds = 3;
constexpr size_t kFileBytes = 200 * 1000;
constexpr int kOtherFiles = 100'000;

// Refuses every request, so the bench can't move a dropped file even if the engine asked for it.
// The files have to stay in place for the later rounds.
class NoTrash final : public cleanup::LocalTrash {
 public:
  cleanup::TrashResult trash(const std::string&, const std::string&) override {
    return cleanup::TrashRefused{"bench"};
  }
  bool canWrite(const std::string&) override { return true; }
};
// Never gives a reason to hold back, so no sync state enters the result.
class OpenGate final : public cleanup::SyncGate {
 public:
  std::optional<std::string> check() override { return std::nullopt; }
};

// Lowercase, two digits a byte, high half first: 0x6c becomes "6c". This must be the very text
// b2sum prints, as the peer looks up its output in the column filled from here.
std::string hexOf(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// b2sum of every file, then the content query of each hash it printed: how many rows they found.
int64_t rawCheck(sqlite3* db, const std::string& command) {
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) std::abort();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(
      db,
      "SELECT f.id, f.created_hlc, f.meta_json IS NOT NULL, f.deleted_hlc, f.trashed_ms, "
      "f.content_hash, f.size_bytes, f.original_bytes, f.file_enc_version, f.pair_id, f.pair_role "
      "FROM files f WHERE f.content_hash = ?",
      -1, &stmt, nullptr);
  int64_t rows = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, out)) {
    // A 256-bit hash is 64 hex digits at the start of the line, and the file name behind it is
    // left out. SQLITE_STATIC makes no copy, which works because the line stays unchanged until
    // the statement is reset.
    sqlite3_bind_text(stmt, 1, line, 64, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Fetches all 11 selected columns, so that the peer also pays for reading the values and not
      // just for finding the row.
      for (int c = 0; c < 11; ++c)
        (void)sqlite3_column_text(stmt, c);
      ++rows;
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  // A nonzero status aborts, since a b2sum that missed files would make the peer look faster than
  // it is.
  if (::pclose(out) != 0) std::abort();
  return rows;
}

}  // namespace ombrel::check_drop_bench

int main(int argc, char** argv) {
  using namespace ombrel;
  using namespace ombrel::check_drop_bench;
  // The controller's coroutines and the timer need an event loop, and Qt wants the application
  // object to exist first.
  QCoreApplication app(argc, argv);
  if (sodium_init() < 0) return 1;
  const int files = bench::benchFiles(argc, argv, 10'000);

  testing::TempDir dir;
  const fs::path dropped = dir / "Dropped";
  std::vector<std::string> hashes;
  // The command changes into the folder, so the patterns added below stay short and relative and
  // the shell expands them into one b2sum call.
  std::string b2sum = "cd '" + dropped.string() + "' && b2sum -l 256";
  {
    Bytes bytes(kFileBytes);
    for (int n = 0; n < files; ++n) {
      // Random content gives each file a hash of its own, so a trashed file is found by exactly
      // one row and the others by none.
      randombytes_buf(bytes.data(), bytes.size());
      const fs::path folder = dropped / ("d" + std::to_string(n % 100));
      fs::create_directories(folder);
      const std::string name = "IMG_" + std::to_string(n) + ".jpg";
      std::ofstream out(folder / name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      // Closing flushes the last bytes, so a full disk shows up in the check below and not as a
      // short file later.
      out.close();
      if (!out) {
        std::fprintf(stderr, "could not write %s\n", (folder / name).c_str());
        return 1;
      }
      unsigned char digest[32];
      // Without a key this is BLAKE2b with a 32-byte digest, the same function as b2sum -l 256, so
      // the hashes put in the index match those the peer computes.
      crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
      hashes.push_back(hexOf(digest, sizeof digest));
    }
    // Names only folders that exist. With 30 files there are just d0 to d29, and a pattern without
    // a match would reach b2sum as it stands and make it fail.
    for (int d = 0; d < std::min(files, 100); ++d)
      b2sum += " d" + std::to_string(d) + "/*";
  }

  auto key = sync::db::IndexKey::fromBytes(Bytes(32, 0x6c));
  const std::string path = (dir / "index.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  // One transaction around all the inserts, as a commit for each row would make the setup very
  // slow.
  bench::exec(raw, "BEGIN");
  // The recursive query counts from 0 to 99,999 and writes each number as a 64-digit hash: 255
  // becomes 62 zeros and ff. The rows fill the index without matching a dropped file.
  bench::exec(raw,
              ("WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n + 1 < " +
               std::to_string(kOtherFiles) +
               ") INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, content_hash, size_bytes, "
               "original_bytes, file_enc_version) SELECT 'o' || n, 'h1', '{}', 'image', 1000 + n, "
               "printf('%064x', n), 200000, 200100, 2 FROM c")
                  .c_str());
  {
    // Every second dropped file lies in the library's trash.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, content_hash, "
                       "size_bytes, original_bytes, file_enc_version, trashed_ms) VALUES (?, 'h1', '{}', "
                       "'image', 5, ?, ?, ?, 2, 7)",
                       -1, &stmt, nullptr);
    for (int n = 0; n < files; n += 2) {
      const std::string id = "t" + std::to_string(n);
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, hashes[n].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 3, kFileBytes);
      sqlite3_bind_int64(stmt, 4, kFileBytes + 100);
      if (sqlite3_step(stmt) != SQLITE_DONE) {
        std::fprintf(stderr, "insert %d: %s\n", n, sqlite3_errmsg(raw));
        std::abort();
      }
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  }
  // Has to come before the library opens the same file through its own connection, which can't see
  // uncommitted rows.
  bench::exec(raw, "COMMIT");

  auto db = std::make_shared<sync::db::LibraryDb>(path, sync::db::indexOpenHook(key));
  cleanup::FreeEngineParts parts;
  parts.db = db;
  parts.trash = std::make_shared<NoTrash>();
  parts.gate = std::make_shared<OpenGate>();
  // The engine is built once and shared by all rounds, so its setup isn't timed. The controller
  // and its book are made anew in each run.
  auto runner = cleanup::checkRunnerOf(std::make_shared<const cleanup::FreeSpaceEngine>(parts));

  std::map<cleanup::CheckClass, int64_t> classes;
  // Stays false once a single run has missed its results, the untimed one included.
  bool finished = true;
  auto ours = [&] {
    // A new store for each run, so nothing a controller saved carries over to the next. It is
    // declared before the controller because the callbacks hold a reference to it.
    std::map<std::string, std::string> kv;
    cleanup::CheckFilesController::Parts c;
    c.unlocked = [] { return true; };
    c.engine = [runner] { return runner; };
    c.readKv = [&kv](std::string key) -> QCoro::Task<std::optional<std::string>> {
      auto it = kv.find(key);
      co_return it == kv.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    c.writeKv = [&kv](std::string key, std::optional<std::string> value) -> QCoro::Task<> {
      if (value)
        kv[key] = *value;
      else
        kv.erase(key);
      co_return;
    };
    cleanup::CheckFilesController controller(std::move(c));
    // The loop sleeps until the results are published: processEvents with a time limit drops
    // WaitForMoreEvents and would spin, charging our side a core's worth of polling.
    QEventLoop wait;
    // Connected before check starts, so a change of state during the call isn't missed.
    QObject::connect(&controller, &cleanup::CheckFilesController::stateChanged, &wait, [&] {
      if (controller.state().phase == cleanup::CheckPhase::results) wait.quit();
    });
    // A run that never publishes gives up after five minutes. The phase is then not results, and
    // the bench reports it and exits with 1.
    QTimer::singleShot(std::chrono::minutes(5), &wait, &QEventLoop::quit);
    auto task = controller.check({dropped.string()});
    // The results may be there by the time check returns. A quit sent before exec has no effect,
    // so waiting then would last until the timer.
    if (controller.state().phase != cleanup::CheckPhase::results) wait.exec();
    finished = finished && controller.state().phase == cleanup::CheckPhase::results;
    classes.clear();
    if (controller.state().book)
      for (auto k : cleanup::kCheckClasses)
        classes[k] = controller.state().book->countOf(k);
  };
  int64_t found = 0;
  auto peer = [&] { found = rawCheck(raw, b2sum); };
  // Once each first, so both read the files from a warm page cache.
  ours();
  peer();
  const double stolen = bench::stolenSeconds();
  // Starts from costs no round can reach, so the first round of each side always replaces them.
  bench::Way way{"", {1e9, 1e9}, {1e9, 1e9}};
  for (int round = 0; round < kRounds; ++round) {
    auto one = [&](bool mine) {
      // The hashing of the peer runs in a child process, so its CPU time counts only if children
      // are included.
      const bench::Cost cost = mine ? bench::measure(bench::CpuOf::processAndChildren, ours)
                                    : bench::measure(bench::CpuOf::processAndChildren, peer);
      bench::Cost& best = mine ? way.ours : way.peer;
      // The best is picked by wall time, and the CPU time of that same round comes with it, so the
      // two never mix rounds.
      if (cost.wall < best.wall) best = cost;
    };
    // Ours goes first in rounds 0 and 2, the peer in round 1.
    one(round % 2 == 0);
    one(round % 2 != 0);
  }
  bench::RatioReport report;
  report.what = "Check files on " + bench::groupedCount(files) + " dropped files of 200 KB (best of " +
                std::to_string(kRounds) + ", in turns)";
  report.ours =
      "CheckFilesController::check to the published results: walkDropped, FreeSpaceEngine::checkContent "
      "(hash, content decision), the book";
  report.peer =
      "b2sum -l 256 of the files (one process), plus one raw content query of each hash on a plain SQLite "
      "connection; CPU of both sides includes their child processes";
  report.goal = bench::atMost(1.5);
  report.ways = {way};
  report.stolenBefore = stolen;
  // Rounds up like the insert loop, which starts at 0 and takes every second file: of 5 files,
  // numbers 0, 2 and 4 are in the trash, and (5 + 1) / 2 = 3.
  const int64_t trashed = (files + 1) / 2;
  // A time counts only if the answers are right: every file lands in its expected class, and the
  // peer finds one row for each trashed file.
  const bool right = finished && classes[cleanup::CheckClass::libraryTrash] == trashed &&
                     classes[cleanup::CheckClass::notBackedUp] == files - trashed && found == trashed;
  report.notes.push_back("classes: in the library's trash " +
                         std::to_string(classes[cleanup::CheckClass::libraryTrash]) + ", not backed up " +
                         std::to_string(classes[cleanup::CheckClass::notBackedUp]) + "; the peer's rows " +
                         std::to_string(found) + (right ? "" : "; UNEXPECTED: not what was dropped"));
  bench::printRatio(report);
  sqlite3_close(raw);
  // Wrong classes or an unfinished run fail the process. A missed ratio goal doesn't change this
  // exit code.
  return right ? 0 : 1;
}
