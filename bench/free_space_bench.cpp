// The space freeing engine against its peers, in the same run:
// - the survey of a 100,000-file watched folder against `find -type f` of the folder plus the raw facts query
//   on a plain SQLite connection: at most 1.5 times their cost, and at most 200 MB of resident memory above
//   what the process held before;
// - the check of 500 files of 4 MB with fresh read-backs against `b2sum -l 256` of the files plus a raw GET
//   and readBack of each object from the S3 stand-in: at most 1.3 times;
// - the same check again, every file vouched for by its earlier read-back, against 500 raw HEADs plus the
//   local hashing: at most 1.2 times.
// Files and sizes scale down with a count as the first argument (OMBREL_BENCH_FILES likewise).

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core/read_back/read_back.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "features/cleanup/engine/free_space_engine.h"
#include "features/stores/check/tests/originals_rig.h"
#include "features/upload/pipeline/content_hash.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
namespace fs = std::filesystem;
using sync::db::DbValue;

// Refuses each request, so the files on disk stay where they are and later turns and the peer work
// on the same folder. The bench calls just survey and checkFolder on the engine; this part fills
// the slot the engine is given.
class NoTrash final : public cleanup::LocalTrash {
 public:
  cleanup::TrashResult trash(const std::string&, const std::string&) override {
    return cleanup::TrashRefused{"bench"};
  }
  bool canWrite(const std::string&) override { return true; }
};
// Returns no message from its check, so the gate has no objection to give the engine.
class OpenGate final : public cleanup::SyncGate {
 public:
  std::optional<std::string> check() override { return std::nullopt; }
};

// The LEFT JOIN with f.id IS NULL keeps source items that have no files row, with NULL in the f
// columns. A files row with a NULL kind is kept too; one of a kind outside the list is dropped.
constexpr const char* kRawFacts =
    "SELECT s.source_id, s.file_id, s.content_hash, s.backed_up_ms, f.id, f.created_hlc, f.meta_json IS NOT "
    "NULL, "
    "f.deleted_hlc, f.trashed_ms, f.content_hash, f.size_bytes, f.original_bytes, f.file_enc_version, "
    "f.pair_id, "
    "f.pair_role, f.capture_ms, f.tz_offset_min FROM source_items s LEFT JOIN files f ON f.id = s.file_id "
    "WHERE "
    "s.source_kind = 'macos_file' AND (f.id IS NULL OR (f.kind IS NULL OR f.kind IN ('image', 'video', "
    "'raw')))";

// Reads each column as text, so SQLite has to fetch and convert the values and not merely step
// over the rows. The row count goes back to the caller, which compares it with the number of
// files.
int64_t rawFacts(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kRawFacts, -1, &stmt, nullptr);
  int64_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // The bound is the number of columns kRawFacts selects; a column added there has to be counted
    // here, or its cost is left out.
    for (int c = 0; c < 17; ++c)
      (void)sqlite3_column_text(stmt, c);
    ++rows;
  }
  sqlite3_finalize(stmt);
  return rows;
}

// Builds the folder and a matching index, warms both sides with one untimed run each, then times a
// first turn and a series of alternating turns. Engine and peer read the same database file and
// walk the same tree.
void survey(int files) {
  testing::TempDir dir;
  const fs::path root = dir / "Camera";
  // Rounds up: 2,500 files need d0, d1 and d2, and file 2,499 lands in d2 by the same division by
  // 1,000.
  for (int d = 0; d < (files + 999) / 1000; ++d)
    fs::create_directories(root / ("d" + std::to_string(d)));
  for (int n = 0; n < files; ++n)
    std::ofstream(root / ("d" + std::to_string(n / 1000)) / ("IMG_" + std::to_string(n) + ".jpg")) << "x";
  auto key = sync::db::IndexKey::fromBytes(Bytes(32, 0x5a));
  const std::string path = (dir / "index.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  // One source item per file, half of them with a files row.
  bench::exec(raw, "BEGIN");
  // The recursive part counts from 0 to files - 1. SQLite divides integers as C++ does, so row
  // 1234 gets d1/IMG_1234.jpg, the very path written above; the two formulas must stay alike, or
  // the index and the tree no longer describe the same files.
  const std::string insert =
      "WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n + 1 < " +
      std::to_string(files) +
      ") INSERT INTO source_items (source_kind, source_id, content_hash, file_id, backed_up_ms) SELECT "
      "'macos_file', '" +
      root.string() + "/d' || (n / 1000) || '/IMG_' || n || '.jpg', 'h', 'f' || n, 5 FROM c";
  bench::exec(raw, insert.c_str());
  bench::exec(raw, "COMMIT");
  // Opened after the commit, since a second connection can't see rows of an open transaction. The
  // raw connection stays open for the peer's query until the report is printed.
  auto db = std::make_shared<sync::db::LibraryDb>(path, sync::db::indexOpenHook(key));
  // No store and no crypto are set for the survey; checks() fills those in as well.
  cleanup::FreeEngineParts parts;
  parts.db = db;
  parts.trash = std::make_shared<NoTrash>();
  parts.gate = std::make_shared<OpenGate>();
  cleanup::FreeSpaceEngine engine(parts);
  size_t items = 0;
  auto ours = [&] { items = engine.survey(root.string()).items.size(); };
  const std::string find = "find '" + root.string() + "' -type f > /dev/null";
  // Stops the whole run when find fails or the query returns another number of rows, so a peer
  // that did less work can't pass as a fast one.
  auto peer = [&] {
    if (std::system(find.c_str()) != 0 || rawFacts(raw) != files) std::abort();
  };
  // Untimed runs of both sides: file and database pages are cached by then, and what the first
  // calls allocate is already in the resident figure taken next.
  ours();
  peer();
  const double before = bench::residentMb();
  bench::resetPeak();
  const double stolenBefore = bench::stolenSeconds();
  // The first turn alone, as measured before, then turns of both sides in alternating order: the loaded
  // machine slows either side by turns.
  const bench::Cost firstOurs = bench::measure(bench::CpuOf::process, ours);
  // Read before the peer's first turn, because the raw query runs in this process and would
  // otherwise count towards the survey's peak.
  const double peak = bench::peakMb();
  // find runs as a child of std::system, so its CPU time shows up only when children are counted.
  const bench::Cost firstPeer = bench::measure(bench::CpuOf::processAndChildren, peer);
  constexpr int kTurns = 7;
  std::vector<bench::Cost> oursTurns, peerTurns;
  // Exactly one of the two conditions holds in a turn, so both lists end with kTurns entries. Even
  // turns run the engine first, odd turns the peer: with 7 turns that is 4 against 3.
  for (int turn = 0; turn < kTurns; ++turn) {
    if (turn % 2 == 1) peerTurns.push_back(bench::measure(bench::CpuOf::processAndChildren, peer));
    oursTurns.push_back(bench::measure(bench::CpuOf::process, ours));
    if (turn % 2 == 0) peerTurns.push_back(bench::measure(bench::CpuOf::processAndChildren, peer));
  }
  bench::RatioReport report;
  report.what = "the survey of a watched folder of " + bench::groupedCount(files) + " files";
  report.ours =
      "FreeSpaceEngine::survey (the facts, queue states, outbox and pairs, the walk, the freed records)";
  report.peer = "find -type f of the folder, plus the raw facts query on a plain SQLite connection";
  report.goal = bench::atMost(1.5);
  report.ways = {{"medians of " + std::to_string(kTurns) + " turns", bench::medianCost(oursTurns),
                  bench::medianCost(peerTurns)},
                 {"the first turn", firstOurs, firstPeer}};
  report.stolenBefore = stolenBefore;
  report.peakMb = peak;
  report.peakOf = "the survey's peak";
  // Starts from the first turn, so the list must not be empty.
  auto range = [](const std::vector<bench::Cost>& turns) {
    std::pair<double, double> wall{turns.front().wall, turns.front().wall};
    for (const auto& cost : turns)
      wall = {std::min(wall.first, cost.wall), std::max(wall.second, cost.wall)};
    return wall;
  };
  char line[128];
  const auto oursRange = range(oursTurns), peerRange = range(peerTurns);
  std::snprintf(line, sizeof line, "wall ranges: ours %.3f-%.3f s, peer %.3f-%.3f s", oursRange.first,
                oursRange.second, peerRange.first, peerRange.second);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line, "resident memory above the start: %.0f MB (goal at most 200)",
                peak - before);
  report.notes.push_back(line);
  // Holds the count of the last turn. A mismatch is noted in the report and doesn't end the run,
  // unlike one on the peer's side.
  if (items != static_cast<size_t>(files)) report.notes.push_back("UNEXPECTED: every file should be listed");
  bench::printRatio(report);
  sqlite3_close(raw);
}

void checks(int files, size_t bytes) {
  testing::S3StandIn server;
  const auto& o = server.options();
  auto store = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  stores::rigs::OriginalsRig lib;
  testing::TempDir dir;
  const fs::path root = dir / "Camera";
  fs::create_directories(root);
  std::vector<cleanup::FreeItem> items;
  std::vector<std::string> paths;
  for (int n = 0; n < files; ++n) {
    // Random content gives each file its own bytes and hash.
    Bytes plain(bytes);
    randombytes_buf(plain.data(), plain.size());
    const std::string id = "f" + std::to_string(n);
    server.store().put("files/" + id + "/original", lib.addOriginalOf(id, plain));
    const fs::path file = root / ("IMG_" + std::to_string(n) + ".jpg");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    // Ties the path, the hash of the plain bytes and the file id together; the path is the same
    // string the FreeItem below carries.
    lib.index->recordSourceItem("macos_file", file.string(), stores::rigs::blake2bHex(plain), 5, id);
    items.push_back({.path = file.string(), .size = static_cast<int64_t>(bytes), .fileId = id});
    paths.push_back(file.string());
  }
  // Runs after the loop so that it covers the outbox rows of all the files added there.
  lib.index.exec("UPDATE outbox SET uploaded_seq = 1");
  cleanup::FreeEngineParts parts;
  // The rig owns the database, so this pointer gets a deleter that does nothing; a default one
  // would delete it twice. The rig is declared before the engine and therefore outlives it.
  parts.db = std::shared_ptr<sync::db::LibraryDb>(lib.index.db.get(), [](sync::db::LibraryDb*) {});
  parts.store = store;
  parts.crypto = lib.crypto;
  parts.trash = std::make_shared<NoTrash>();
  parts.gate = std::make_shared<OpenGate>();
  cleanup::FreeSpaceEngine engine(parts);
  const auto dropVerified = [&] { lib.index.exec("DELETE FROM kv WHERE key LIKE 'freeVerified:%'"); };
  size_t passed = 0;
  // Resets the count first because it runs twice. An outcome without a reason counts as passed,
  // and the callback never asks to stop.
  auto ours = [&] {
    passed = 0;
    for (const auto& outcome : engine.checkFolder(items, root.string(), [] { return false; }).outcomes)
      if (!outcome.reason) ++passed;
  };
  std::string b2sum = "b2sum -l 256";
  for (const auto& p : paths)
    b2sum += " '" + p + "'";
  b2sum += " > /dev/null";
  // Raw GET and readBack of every object, in the engine's six workers.
  auto rawReads = [&] {
    std::vector<std::thread> workers;
    // Hands each index to one worker. With 3 files, three calls get 0, 1 and 2; any later one gets
    // 3 or more and ends its worker's loop.
    std::atomic<int> next{0};
    for (int w = 0; w < 6; ++w)
      workers.emplace_back([&] {
        for (int n; (n = next++) < files;) {
          const std::string id = "f" + std::to_string(n);
          auto key = lib.crypto->fileKey(*lib.index, id);
          auto stream = store->openRead("files/" + id + "/original");
          readBack([&](std::span<uint8_t> out) { return stream->readInto(out); }, key, 2);
        }
      });
    for (auto& worker : workers)
      worker.join();
  };
  // Hashing and reading run one after the other, so their wall times add up.
  auto peerFresh = [&] {
    if (std::system(b2sum.c_str()) != 0) std::abort();
    rawReads();
  };
  auto peerHeads = [&] {
    if (std::system(b2sum.c_str()) != 0) std::abort();
    for (int n = 0; n < files; ++n)
      store->head("files/f" + std::to_string(n) + "/original");
  };
  const double stolenBefore = bench::stolenSeconds();
  // Clears the records so that the first check has to read each object back. They must not be
  // cleared again before the second check, which measures the case where they exist.
  dropVerified();
  bench::Cost fresh = bench::measure(bench::CpuOf::processAndChildren, ours);
  // Copied now, as the second check overwrites the count.
  const size_t passedFresh = passed;
  bench::Cost peerFreshCost = bench::measure(bench::CpuOf::processAndChildren, peerFresh);
  bench::Cost vouched = bench::measure(bench::CpuOf::processAndChildren, ours);
  bench::Cost peerHeadsCost = bench::measure(bench::CpuOf::processAndChildren, peerHeads);

  bench::RatioReport report;
  report.what = "the check of " + bench::groupedCount(files) + " files of " + bench::groupedCount(bytes) +
                " bytes with fresh read-backs";
  report.ours = "FreeSpaceEngine::checkFolder (6 workers: head, local hash, read-back, record)";
  report.peer = "b2sum -l 256 of the files, plus a raw GET and readBack of each object in 6 threads";
  report.goal = bench::atMost(1.3);
  report.ways = {{"", fresh, peerFreshCost}};
  report.stolenBefore = stolenBefore;
  if (passedFresh != static_cast<size_t>(files)) report.notes.push_back("UNEXPECTED: every file should pass");
  bench::printRatio(report);

  bench::RatioReport again;
  again.what = "the same check with every earlier read-back vouching";
  again.ours = "FreeSpaceEngine::checkFolder (head, local hash, the freeVerified record)";
  again.peer = "b2sum -l 256 of the files, plus a raw HEAD of each object";
  again.goal = bench::atMost(1.2);
  again.ways = {{"", vouched, peerHeadsCost}};
  again.stolenBefore = stolenBefore;
  if (passed != static_cast<size_t>(files)) again.notes.push_back("UNEXPECTED: every file should pass");
  bench::printRatio(again);
}

}  // namespace

// sodium_init comes first because the key and file data work relies on libsodium; it returns 1
// when already initialised, so only a negative value is a failure.
int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const int files = bench::benchFiles(argc, argv, 100'000);
  survey(files);
  // "survey" as an argument measures the survey alone.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "survey") return 0;
  // The check scales with the survey's count: 500 files of 4 MB at the full size.
  const int checked = std::max(1, files / 200);
  // The division drops the remainder: 1,000 files give 5 to check, and 100 would give 0, which the
  // lower bound raises to 1. The size per file stays the same at any count.
  checks(checked, 4 * 1024 * 1024);
  return 0;
}
