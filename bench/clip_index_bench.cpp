// The vector index: ClipMatrix.top over 1,000,000 rows against a plain int8 x int16 dot loop over the same
// buffer (no threshold, no sort) and against one streaming read of the buffer; a whole content search at
// 1M (stand-in text vector, top, probability filter); and loading vectors from the SQLCipher index against
// raw stepping of the same SELECT on a plain connection, with the matrix's memory after the load.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/clip_queries.h"
#include "features/clip/index/clip_match.h"
#include "features/clip/index/clip_matrix.h"

namespace bench = ombrel::bench;
using ombrel::clip::ClipMatrix;

namespace {

// Bytes in one row. plainDots needs it to be a multiple of 256, and streamRead a multiple of 8 to
// reach the end of the buffer.
constexpr size_t kDims = 768;

// Fills the rows from a fixed seed, so each call with the same size returns the same bytes.
std::vector<int8_t> randomBlock(size_t rows) {
  std::vector<int8_t> block(rows * kDims);
  uint64_t state = 88172645463325252ull;
  for (auto& b : block) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The remainder is 0 to 254, so the bytes run from -127 to 127 and -128 does not occur.
    b = static_cast<int8_t>(int(state % 255) - 127);
  }
  return block;
}

// Numbering goes on from the given row, so ids stay unique when the matrix is filled page by page:
// idsOf(100000, 2) gives f100000 and f100001.
std::vector<std::string> idsOf(size_t from, size_t rows) {
  std::vector<std::string> ids;
  ids.reserve(rows);
  for (size_t i = 0; i < rows; ++i)
    ids.push_back("f" + std::to_string(from + i));
  return ids;
}

// A unit vector, as the text half gives.
std::vector<float> query() {
  // The components repeat every 101 places and lie between -0.5 and 0.49 before scaling: j = 0
  // gives -0.5, j = 1 gives 37 / 101 - 0.5, about -0.13. Dividing by the root of the summed
  // squares then brings the length to 1.
  std::vector<float> q(kDims);
  double norm = 0;
  for (size_t j = 0; j < kDims; ++j) {
    q[j] = float((j * 37) % 101) / 101.0f - 0.5f;
    norm += double(q[j]) * q[j];
  }
  for (auto& v : q)
    v = float(v / std::sqrt(norm));
  return q;
}

// Random rows of about unit length: the bytes' norm is near 127 * sqrt(768 / 3).
constexpr float kUnitScale = 1.0f / 2032.0f;

// The peer: the same products over the same bytes, nothing kept.
int64_t plainDots(const std::vector<int8_t>& block, size_t rows, const std::vector<int16_t>& q) {
  int64_t sink = 0;
  for (size_t r = 0; r < rows; ++r) {
    const int8_t* row = block.data() + r * kDims;
    int64_t acc = 0;
    // The sum is kept in 32 bits for 256 products at a time and then widened. One product is at
    // most 127 * 32767 = 4,161,409, so 256 of them reach 1,065,320,704 and fit, while a full row
    // of 768 could reach 3,195,962,112 and overflow int32_t.
    for (size_t start = 0; start < kDims; start += 256) {
      int32_t part = 0;
      for (size_t j = start; j < start + 256; ++j)
        part += int32_t(row[j]) * int32_t(q[j]);
      acc += part;
    }
    sink += acc;
  }
  // Returning the total gives the caller something to use, so the optimiser cannot drop the loops.
  return sink;
}

// Reads the buffer in order, eight bytes at a time; a row is 96 such words. Its time shows what
// moving the bytes through memory costs by itself.
int64_t streamRead(const std::vector<int8_t>& block) {
  int64_t sum = 0;
  const int64_t* words = reinterpret_cast<const int64_t*>(block.data());
  for (size_t i = 0; i < block.size() / 8; ++i)
    sum += words[i];
  return sum;
}

void topFigures() {
  const size_t rows = 1'000'000;
  auto block = randomBlock(rows);
  std::vector<float> scales(rows, kUnitScale);
  ClipMatrix matrix(kDims);
  matrix.clear(rows);
  // Ids are built for one page at a time. The row count has to be a multiple of the page, or the
  // last subspan would reach past the end of the block.
  const size_t page = 100'000;
  for (size_t from = 0; from < rows; from += page)
    matrix.add(idsOf(from, page), std::span(block).subspan(from * kDims, page * kDims),
               std::span(scales).subspan(from, page));
  auto q = query();
  // The peer gets the query as 16-bit integers, scaled so that the largest magnitude becomes 32767
  // and each value fits. With a largest of 0.04, a component of 0.01 becomes 8191.75 and rounds to
  // 8192.
  std::vector<int16_t> q16(kDims);
  double largest = 0;
  for (float v : q)
    largest = std::max(largest, std::fabs(double(v)));
  for (size_t j = 0; j < kDims; ++j)
    q16[j] = int16_t(std::lround(q[j] / (largest / 32767)));
  const double minDot = ombrel::clip::clipMinDot();
  const int rounds = 5;
  bench::Cost one, four, peer, stream;
  // Being volatile, it forces each result to be really computed and stored, so the measured calls
  // are not optimised away.
  volatile int64_t sink = 0;
  // The four variants run one after another within a round, so a change in the machine's speed is
  // spread over them.
  for (int round = 0; round < rounds; ++round) {
    one = one + bench::measure(bench::CpuOf::process,
                               [&] { sink = sink + int64_t(matrix.top(q, 1200, minDot, 1).ids.size()); });
    peer = peer + bench::measure(bench::CpuOf::process, [&] { sink = sink + plainDots(block, rows, q16); });
    stream = stream + bench::measure(bench::CpuOf::process, [&] { sink = sink + streamRead(block); });
    four = four + bench::measure(bench::CpuOf::process,
                                 [&] { sink = sink + int64_t(matrix.top(q, 1200, minDot, 4).ids.size()); });
  }
  bench::RatioReport report;
  report.what =
      "ClipMatrix.top over 1,000,000 rows of 768 bytes, per query (" + std::to_string(rounds) + " turns)";
  report.ours =
      "ClipMatrix::top(query, 1200, minDot) on one thread: quantised query, int32 runs widened, threshold, "
      "partial sort";
  report.peer = "the same int8 x int16 products summed per row over the same buffer, no threshold, no sort";
  report.goal = bench::atMost(1.2);
  // The peer runs on one thread in both rows, so the second ratio also contains the gain from
  // using four threads.
  report.ways = {{"one thread", one / rounds, peer / rounds}, {"four threads", four / rounds, peer / rounds}};
  // Top and the streaming read go over the same number of row bytes, so the ratio of their times
  // is the share of bandwidth reached. A read of 40 ms, which is 19.2 GB/s, against a top of 50 ms
  // gives 80 %.
  double seconds = (stream / rounds).wall;
  char line[200];
  std::snprintf(
      line, sizeof line,
      "one streaming read of the 768 MB buffer: %.1f ms (%.1f GB/s); top on one thread reaches %.0f%% of "
      "that bandwidth, on four %.0f%%",
      seconds * 1000, double(block.size()) / seconds / 1e9, 100 * seconds / (one / rounds).wall,
      100 * seconds / (four / rounds).wall);
  report.notes.push_back(line);
  // With the limit set to the row count nothing is cut off, so the size is the number of rows that
  // pass the threshold. The call is outside the measurements.
  std::snprintf(line, sizeof line, "rows above the 0.001 threshold in these random unit rows: %zu",
                matrix.top(q, rows, minDot, 4).ids.size());
  report.notes.push_back(line);
  bench::printRatio(report);

  // A whole search: the text vector (a stand-in), the top rows and the probability filter.
  bench::Cost search;
  for (int round = 0; round < rounds; ++round)
    search = search + bench::measure(bench::CpuOf::process, [&] {
               auto top = matrix.top(q, 1200, minDot, 4);
               size_t kept = 0;
               // Each comparison adds 0 or 1, so kept counts the rows whose dot product maps to a
               // high enough probability.
               for (float dot : top.dots)
                 kept += ombrel::clip::clipMatch(dot) >= ombrel::clip::kClipMinProbability;
               sink = sink + int64_t(kept);
             });
  std::printf(
      "content search at 1,000,000 rows (stand-in text vector, top on 4 threads, filter): %.1f ms wall, "
      "%.3f CPU-s (limit 100 ms)\n",
      (search / rounds).wall * 1000, (search / rounds).cpu);
  // 772 is the row's 768 bytes plus its 4-byte float scale. The ids run up to f999999, 7
  // characters, with 4 bytes more counted for each, so the estimate is 783 bytes a row or 783 MB.
  std::printf(
      "matrix memory at 1,000,000 rows: %.1f MB held (rows x 772 B + packed ids = %.1f MB); "
      "the scale goal is 500 MB\n",
      double(matrix.heldBytes()) / 1e6, (double(rows) * 772 + double(rows) * (7 + 4)) / 1e6);
}

// The process id in the directory name keeps runs at the same time apart. The plain connection and
// the LibraryDb open the same file, so both must be given the same key.
void loadFigure(size_t rows) {
  auto dir = std::filesystem::temp_directory_path() / ("clip_index_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = (dir / "index.sqlite").string();
  auto key = ombrel::sync::db::IndexKey::fromBytes(ombrel::Bytes(32, 0x5a));
  sqlite3* raw = bench::openRawIndex(path, key);
  {
    auto block = randomBlock(1);
    // One transaction around the inserts spares a commit for each row. It has to be committed
    // before the LibraryDb below can see the rows.
    bench::exec(raw, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        raw,
        "INSERT INTO ml_clip (file_id, version, vec, scale, scanned_ms, shipped) VALUES (?, 1, ?, "
        "0.004, 1, 1)",
        -1, &insert, nullptr);
    for (size_t i = 0; i < rows; ++i) {
      std::string id = "f" + std::to_string(i);
      block[i % kDims] = int8_t(i);
      // The id ends with this pass of the loop while the binding outlasts it, so SQLite is told to
      // copy it. The block outlives the statement and is changed only between steps, so it can be
      // read in place.
      sqlite3_bind_text(insert, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, block.data(), int(kDims), SQLITE_STATIC);
      sqlite3_step(insert);
      // A statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::exec(raw, "COMMIT");
  }
  // The peer: the SELECT stepped page by page with the bytes copied out.
  auto peerLoad = [&] {
    std::vector<int8_t> block;
    block.reserve(rows * kDims);
    std::vector<float> scales;
    std::vector<std::string> ids;
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(
        raw,
        "SELECT rowid, file_id, scale, vec FROM ml_clip WHERE version = 1 AND vec IS NOT NULL AND "
        "rowid > ? ORDER BY rowid LIMIT 2000",
        -1, &page, nullptr);
    int64_t after = 0;
    // Each page starts after the last rowid seen, so no rows are skipped over again as with an
    // offset. A short page ends the loop: 200,000 rows take 100 full pages and one empty one.
    while (true) {
      sqlite3_bind_int64(page, 1, after);
      size_t got = 0;
      while (sqlite3_step(page) == SQLITE_ROW) {
        ++got;
        after = sqlite3_column_int64(page, 0);
        ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(page, 1)));
        scales.push_back(float(sqlite3_column_double(page, 2)));
        // The pointer is valid only until the next step or reset, so the bytes are copied out at
        // once.
        const auto* bytes = static_cast<const int8_t*>(sqlite3_column_blob(page, 3));
        block.insert(block.end(), bytes, bytes + sqlite3_column_bytes(page, 3));
      }
      sqlite3_reset(page);
      if (got < 2000) break;
    }
    sqlite3_finalize(page);
    return block.size();
  };
  ombrel::sync::db::LibraryDb db(path, ombrel::sync::db::indexOpenHook(key));
  auto ourLoad = [&] {
    ClipMatrix matrix(kDims);
    auto mark = ombrel::sync::db::clipIndexMark(db);
    // The count from the mark sizes the matrix before the first page is added.
    matrix.clear(size_t(mark.count));
    int64_t after = 0;
    while (true) {
      auto page = ombrel::sync::db::clipVectorPage(db, after);
      if (page.read == 0) break;
      after = page.lastRowId;
      matrix.add(page.ids, page.block, page.scales);
      // A short page is the last one. If the rows fill the pages exactly, one more read returns
      // nothing and the check above ends the loop.
      if (page.read < ombrel::sync::db::kClipPageRows) break;
    }
    return matrix.size();
  };
  volatile size_t sink = 0;
  bench::Cost ours, peer;
  for (int round = 0; round < 3; ++round) {
    peer = peer + bench::measure(bench::CpuOf::process, [&] { sink = sink + peerLoad(); });
    ours = ours + bench::measure(bench::CpuOf::process, [&] { sink = sink + ourLoad(); });
  }
  bench::RatioReport report;
  report.what =
      "loading " + std::to_string(rows) + " vectors from the SQLCipher index into the matrix (3 turns)";
  report.ours =
      "clipIndexMark, then clipVectorPage pages of 2000 on the index thread, each added to a ClipMatrix";
  report.peer =
      "the same SELECT rowid, file_id, scale, vec ... LIMIT 2000 stepped on a plain keyed connection, copied "
      "out";
  report.goal = bench::atMost(1.3);
  report.ways = {{"", ours / 3, peer / 3}};
  // The mark is also part of each load measured above; here it is timed once alone to show its
  // share.
  auto mark = bench::measure(bench::CpuOf::process,
                             [&] { sink = sink + size_t(ombrel::sync::db::clipIndexMark(db).count); });
  char line[160];
  std::snprintf(line, sizeof line,
                "of which the index mark (version-1 rows counted on the key's index, the top row with a "
                "vector): %.3f s wall",
                mark.wall);
  report.notes.push_back(line);
  bench::printRatio(report);
  // Both connections are closed before their directory is removed.
  sqlite3_close(raw);
  db.close();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // The argument changes the load figure alone; topFigures keeps its fixed row count.
  size_t loadRows = argc > 1 ? size_t(std::atoll(argv[1])) : 200'000;
  topFigures();
  loadFigure(loadRows);
  return 0;
}
