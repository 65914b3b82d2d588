// A regroup pass over 100,000 faces on a SQLCipher index with the grouping itself left out (a fixed
// answer): its paged reads and its one-transaction write against a raw SELECT of the same columns and a
// raw one-transaction UPDATE of cluster_id by id, in the same run. Sizes: the first plain number argument
// (or OMBREL_BENCH_FILES) is the number of faces, 100,000 by default.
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
#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db.h"
#include "features/people/index/face_regroup.h"

using namespace ombrel;
using sync::db::IndexKey;

int main(int argc, char** argv) {
  const int faces = bench::benchFiles(argc, argv, 100'000);
  const int dims = 128;
  // The process id keeps two runs at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("ombrel-regroup-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The raw connection and LibraryDb below both open the file with this key, so they must share
  // it.
  const auto key = IndexKey::fromBytes(Bytes(32, 0x5a));
  const std::string path = (dir / "ombrel.enc.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  // One transaction for the whole fill; without it every insert would commit on its own.
  bench::exec(raw, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_stmt* face = nullptr;
  sqlite3_prepare_v2(raw,
                     "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', "
                     "'image', ?)",
                     -1, &file, nullptr);
  sqlite3_prepare_v2(
      raw,
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) VALUES (?, "
      "?, 1, 0.1, 0.1, 0.2, 0.2, 0.8, ?, ?)",
      -1, &face, nullptr);
  std::vector<float> vec(dims, 0.088f);
  for (int i = 0; i < faces; ++i) {
    // Two faces share a file: faces 0 and 1 become file0/0 and file0/1. The even one inserts the
    // file's row first, so the row is there before any face names it.
    std::string fileId = "file" + std::to_string(i / 2);
    if (i % 2 == 0) {
      sqlite3_bind_text(file, 1, fileId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 2, i);
      sqlite3_step(file);
      sqlite3_reset(file);
    }
    std::string id = fileId + "/" + std::to_string(i % 2);
    sqlite3_bind_text(face, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(face, 2, fileId.c_str(), -1, SQLITE_TRANSIENT);
    // The length is in bytes: 128 floats of 4 bytes make 512.
    sqlite3_bind_blob(face, 3, vec.data(), dims * 4, SQLITE_TRANSIENT);
    // Starting clusters run from 1 to 500: face 499 gets 500 and face 500 gets 1 again.
    sqlite3_bind_int64(face, 4, i % 500 + 1);
    sqlite3_step(face);
    sqlite3_reset(face);
  }
  sqlite3_finalize(file);
  sqlite3_finalize(face);
  bench::exec(raw, "COMMIT");

  const double stolenBefore = bench::stolenSeconds();
  size_t readBytes = 0;
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    std::vector<std::string> ids;
    sqlite3_stmt* select = nullptr;
    // The ids sort as text, so file10/0 comes before file2/0.
    sqlite3_prepare_v2(raw, "SELECT id, file_id, quality, cluster_id, vec FROM faces ORDER BY id", -1,
                       &select, nullptr);
    std::vector<float> all;
    while (sqlite3_step(select) == SQLITE_ROW) {
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
      readBytes += static_cast<size_t>(sqlite3_column_bytes(select, 1));
      const auto* blob = static_cast<const float*>(sqlite3_column_blob(select, 4));
      // The blob pointer is good only until the next step, so the floats are copied out. At
      // 100,000 faces that is 51.2 MB held in one vector.
      all.insert(all.end(), blob, blob + sqlite3_column_bytes(select, 4) / 4);
    }
    sqlite3_finalize(select);
    bench::exec(raw, "BEGIN");
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(raw, "UPDATE faces SET cluster_id = ? WHERE id = ?", -1, &update, nullptr);
    for (size_t i = 0; i < ids.size(); ++i) {
      // Writes 1000 to 1099, outside the 1 to 500 of the fill, so every update changes its row.
      sqlite3_bind_int64(update, 1, static_cast<int64_t>(i % 100) + 1000);
      // SQLite keeps only the pointer here. That holds because ids isn't touched again until the
      // statement is finalized.
      sqlite3_bind_text(update, 2, ids[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    bench::exec(raw, "COMMIT");
  });
  // Closing works only once every statement is finalized. From here LibraryDb has the file without
  // a second connection beside it.
  sqlite3_close(raw);

  sync::db::LibraryDb db(path, sync::db::indexOpenHook(key));
  // An empty call before the clock starts, so whatever the first call costs stays out of the
  // measured pass.
  db.call([](sync::db::DbContext&) {});
  // Drops the peak left by the fill and the peer's vectors, so the figure reported below belongs
  // to the pass.
  bench::resetPeak();
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    people::FaceRegroupJob job(db, SystemClock::instance(),
                               [](const people::FaceGroupInput& input, const people::GroupRest&) {
                                 // One group number for each face of the input, in its order,
                                 // cycling from 1 to 100: index 99 gets 100 and index 100 gets 1.
                                 // This keeps the cost of real grouping out of the time.
                                 std::vector<int32_t> result(static_cast<size_t>(input.count()));
                                 for (size_t i = 0; i < result.size(); ++i)
                                   result[i] = static_cast<int32_t>(i % 100) + 1;
                                 return result;
                               });
    job.run();
  });
  bench::RatioReport report;
  report.what = "a regroup pass over " + bench::groupedCount(faces) + " faces, grouping left out";
  report.ours = "FaceRegroupJob::run with a fixed grouping answer (paged reads, vote, one-transaction write)";
  report.peer =
      "raw SELECT id, file_id, quality, cluster_id, vec FROM faces ORDER BY id, then one transaction of "
      "UPDATE faces SET cluster_id = ? WHERE id = ?";
  // If the raw statements take 1.0 s, the pass may take up to 1.3 s.
  report.goal = bench::atMost(1.3);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  report.peakMb = bench::peakMb();
  report.peakOf = "the pass alone";
  report.notes = {std::to_string(readBytes) + " file id bytes read by the peer"};
  bench::printRatio(report);
  std::error_code ignored;
  // The error_code overload doesn't throw, so a failed cleanup leaves the result as it is. db is
  // still open here, and POSIX allows open files to be unlinked.
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
