// The chat review's library index: every printed photo read and banded by loadChatLibraryIndex from a
// SQLCipher index, against the raw near-print select of the same rows built into the same records on a
// plain connection with the index's settings, in the same run; and the heap the loaded index holds against
// the prints' own bytes. Sizes: the first plain number argument (or OMBREL_BENCH_FILES) is the number of
// printed files, 300,000 by default.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "features/chats/matches/chat_matches.h"
#include "features/duplicates/match/near_inputs.h"

using namespace ombrel;
using sync::db::IndexKey;

int main(int argc, char** argv) {
  ::mallopt(M_ARENA_MAX, 1);
  const int files = bench::benchFiles(argc, argv, 300'000);
  auto dir =
      std::filesystem::temp_directory_path() / ("ombrel-chat-library-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto key = IndexKey::fromBytes(Bytes(32, 0x5b));
  const std::string path = (dir / "ombrel.enc.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  bench::exec(raw, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_stmt* print = nullptr;
  sqlite3_prepare_v2(
      raw,
      "INSERT INTO files (id, created_hlc, meta_json, kind, width, height, size_bytes, capture_ms, "
      "capture_source, file_name) VALUES (?, 'h', '{}', 'image', 4000, 3000, ?, ?, 'exif', ?)",
      -1, &file, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO near_hashes (file_id, version, dhash, gray) VALUES (?, 1, ?, ?)", -1,
                     &print, nullptr);
  std::vector<uint8_t> gray(256);
  for (int i = 0; i < files; ++i) {
    const std::string id = "file-" + std::to_string(i);
    const std::string name = "IMG_" + std::to_string(i) + ".JPG";
    sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(file, 2, 3'000'000 + i);
    sqlite3_bind_int64(file, 3, 1'500'000'000'000LL + i * 1000LL);
    sqlite3_bind_text(file, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(file);
    sqlite3_reset(file);
    for (size_t c = 0; c < gray.size(); ++c)
      gray[c] = static_cast<uint8_t>(i * 7 + c * 13);
    sqlite3_bind_text(print, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(print, 2, static_cast<int64_t>(i) * 2654435761LL);
    sqlite3_bind_blob(print, 3, gray.data(), 256, SQLITE_TRANSIENT);
    sqlite3_step(print);
    sqlite3_reset(print);
  }
  sqlite3_finalize(file);
  sqlite3_finalize(print);
  bench::exec(raw, "COMMIT");

  sync::db::LibraryDb index(path, sync::db::indexOpenHook(key));
  // Both sides start with warm pages (and the connection with its page cache filled).
  (void)chats::loadChatLibraryIndex(index);
  // The heap the loaded index holds; one arena, so what the database's thread allocates is counted too.
  const double heapBefore = bench::heapInUseMb();
  double heldMb = 0;
  {
    const auto held = chats::loadChatLibraryIndex(index);
    heldMb = bench::heapInUseMb() - heapBefore;
  }

  const std::string sql =
      "SELECT f.id, h.dhash, h.gray, f.width, f.height, f.size_bytes, f.capture_ms, f.tz_offset_min, "
      "f.capture_source, f.file_name, f.kind, f.pair_id IS NOT NULL FROM files f JOIN near_hashes h ON "
      "h.file_id = f.id AND h.version = 1 WHERE length(h.gray) = 256 AND " +
      std::string(duplicates::kPrintableFilesWhere);
  const double stolenBefore = bench::stolenSeconds();
  size_t ourRows = 0, peerRows = 0;
  const bench::Cost ours = bench::measure(
      bench::CpuOf::process, [&] { ourRows = chats::loadChatLibraryIndex(index).inputs().size(); });
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    // The same records built from the same columns, without the index's connection around them.
    std::vector<duplicates::NearInput> inputs;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(raw, sql.c_str(), -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      duplicates::NearInput input;
      input.id = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
      input.dhash = sqlite3_column_int64(select, 1);
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 2));
      input.gray.assign(blob, blob + sqlite3_column_bytes(select, 2));
      input.width = sqlite3_column_int64(select, 3);
      input.height = sqlite3_column_int64(select, 4);
      input.sizeBytes = sqlite3_column_int64(select, 5);
      input.captureMs = sqlite3_column_int64(select, 6);
      if (sqlite3_column_type(select, 8) != SQLITE_NULL)
        input.captureSource = reinterpret_cast<const char*>(sqlite3_column_text(select, 8));
      if (sqlite3_column_type(select, 9) != SQLITE_NULL)
        input.fileName = reinterpret_cast<const char*>(sqlite3_column_text(select, 9));
      if (sqlite3_column_type(select, 10) != SQLITE_NULL)
        input.kind = reinterpret_cast<const char*>(sqlite3_column_text(select, 10));
      input.paired = sqlite3_column_int(select, 11) != 0;
      inputs.push_back(std::move(input));
    }
    sqlite3_finalize(select);
    peerRows = inputs.size();
  });
  bench::RatioReport report;
  report.what = "loadChatLibraryIndex over " + bench::groupedCount(files) + " printed files";
  report.ours = "chats::loadChatLibraryIndex(index), read and banded: " +
                bench::groupedCount(static_cast<long long>(ourRows)) + " inputs";
  report.peer = "the same SELECT on a raw SQLCipher connection, rows built into NearInputs: " +
                bench::groupedCount(static_cast<long long>(peerRows));
  report.goal = bench::atMost(1.3);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  // The prints' own bytes: a 256-byte grey grid and an 8-byte hash each.
  const double printsMb = static_cast<double>(files) * (256 + 8) / 1048576.0;
  std::printf(
      "memory: the loaded index holds %.1f MB of heap for %.1f MB of prints: %.2f x (goal at most 1.50)\n",
      heldMb, printsMb, printsMb > 0 ? heldMb / printsMb : 0.0);
  sqlite3_close(raw);
  index.close();
  std::filesystem::remove_all(dir);
  return ourRows == peerRows ? 0 : 1;
}
